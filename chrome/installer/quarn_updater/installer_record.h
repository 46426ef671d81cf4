#ifndef CHROME_INSTALLER_QUARN_UPDATER_INSTALLER_RECORD_H_
#define CHROME_INSTALLER_QUARN_UPDATER_INSTALLER_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>

// Keeps a second installer out while one runs. The run that starts an installer records its
// process (its id and start time, see base/process_record.h) in the user-data directory and removes
// the record once it saw the installer end. An installer still running at its time limit, or
// when the updater was killed, keeps its record, and every later run checks it right after
// taking the single-instance lock.
//
// Why not hand the lock itself to the installer: an inherited lock also passes to whatever
// the installer leaves running (a helper, a browser it starts), which would hold it without
// end and block every update after it. The record names the one process and ends with it.

// File name of the record in the user-data directory.
inline constexpr char kInstallerRecordFileName[] = "quarn_installer.pid";

// The id of an installer that an earlier run started in `user_dir` (UTF-8) and that still
// runs. A record whose process has ended, whose id now names another process, or that cannot
// be read or is garbled, is removed (INFO line), and the result is nothing.
std::optional<uint32_t> EarlierInstallerStillRunning(const std::string& user_dir);

// Records the installer that was just started as `process_id` in `user_dir`; a WARNING line
// and false when it could not be recorded (the installer runs on regardless).
bool RecordInstaller(const std::string& user_dir, uint32_t process_id);

// Removes the record in `user_dir`: its installer has ended.
void RemoveInstallerRecord(const std::string& user_dir);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_INSTALLER_RECORD_H_
