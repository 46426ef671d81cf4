#ifndef COMMON_ATOMIC_FILE_H_
#define COMMON_ATOMIC_FILE_H_

#include <string>
#include <string_view>

namespace base {

// Replaces the file at `path` with one that holds `data`, the way every file of ours that a
// reader must see whole is rewritten: a new file is created beside it under a name of its own
// (created exclusively, so nothing planted there is ever opened; on POSIX only for its owner,
// mode 0600), written, flushed to disk and renamed over `path`, and on POSIX the directory is
// flushed too (best effort: the new contents are in place when that fails). A reader sees the
// old content or the new, never a part; a link at `path`, symbolic or hard, is replaced, not
// followed or written, so the file there has one name afterwards and a file outside keeps its
// bytes. False when a step failed, with the reason in `error` when given; no new file is left
// behind then, and `path` is as it was.
//
// The temporary names are "<path>.XXXXXX" (six characters, POSIX) and
// "<path>.<process id>.<count>" (Windows); a run that was cut off in between leaves them.
//
// One form takes the path as UTF-8, the other as UTF-16; each platform uses its own and turns
// the other into it (POSIX: malformed UTF-16 becomes U+FFFD; Windows: malformed UTF-8 fails).
bool WriteFileAtomically(const std::string& utf8_path,
                         std::string_view data,
                         std::string* error = nullptr);
bool WriteFileAtomically(const std::u16string& path,
                         std::string_view data,
                         std::string* error = nullptr);

}  // namespace base

#endif  // COMMON_ATOMIC_FILE_H_
