#include "chrome/installer/quarn_updater/installer_record.h"

#include "base/files/file_util.h"
#include "base/logging/logging.h"
#include "base/process/process_identity.h"
#include "base/process/process_record.h"
#include "common/file_path.h"
#include "common/utf_string_conversions.h"

namespace {

// Joined as the package path is, so that the installer step, which knows only the package's
// path, and the start of the run name the same file.
std::u16string RecordPath(const std::string& user_dir) {
  return base::UTF8ToUTF16(base::JoinWithSeparator(user_dir, kInstallerRecordFileName));
}

}  // namespace

std::optional<uint32_t> EarlierInstallerStillRunning(const std::string& user_dir) {
  const std::u16string path = RecordPath(user_dir);
  const std::optional<base::ProcessIdentity> recorded = base::ReadProcessRecord(path);
  if (recorded && base::IsStillRunning(*recorded))
    return recorded->process_id;
  if (base::DeleteFilePath(path)) {
    LOG(INFO) << "The installer of an earlier run has ended, its record is removed"
              << (recorded ? ": " + std::to_string(recorded->process_id) : std::string("."));
  }
  return std::nullopt;
}

bool RecordInstaller(const std::string& user_dir, uint32_t process_id) {
  // Still unreaped (or its handle held), so the id cannot yet name another process.
  const std::optional<base::ProcessIdentity> identity = base::IdentifyProcess(process_id);
  if (!identity) {
    // Ended already: nothing left to keep out.
    return false;
  }
  if (!base::WriteProcessRecord(RecordPath(user_dir), *identity)) {
    LOG(WARNING) << "The installer's process can not be recorded; a later run will not know "
                    "it runs: "
                 << process_id;
    return false;
  }
  return true;
}

void RemoveInstallerRecord(const std::string& user_dir) {
  base::DeleteFilePath(RecordPath(user_dir));
}
