#ifndef CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_H_
#define CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_H_

#include <cstddef>
#include <memory>
#include <string>

// Name of the pipe that the running browser serves for the updater's notifications.
inline constexpr char16_t kBrowserPipeName[] = u"quarn_updater_pipe_name";

// The message that tells the browser an upgrade is waiting.
inline constexpr char kCheckUpgradeMessage[] = "CheckUpgrade";

// The client end of a local pipe that another process serves. The updater only writes.
//
// Where the pipe lives is the platform's business: on POSIX it is a Unix-domain stream
// socket named `name` in the runtime directory ($XDG_RUNTIME_DIR when that names a
// directory, /tmp otherwise); on Windows the pipe \\.\pipe\<name>.
//
// Every message travels as one block of kMessageBytes bytes: the text as UTF-16LE code
// units from the first byte on, then zero bytes to the end. No header, no length prefix:
// the reader takes the text up to the first zero code unit.
class NamedPipeClient {
 public:
  static constexpr size_t kMessageBytes = 8192;
  // At least one zero code unit must follow the text.
  static constexpr size_t kMaxMessageUnits = kMessageBytes / 2 - 1;

  // Connects at once. Not being able to connect is logged (INFO) and leaves the object
  // unconnected but usable: Send then fails and Close does nothing.
  explicit NamedPipeClient(const std::u16string& name);
  ~NamedPipeClient();  // closes
  NamedPipeClient(const NamedPipeClient&) = delete;
  NamedPipeClient& operator=(const NamedPipeClient&) = delete;

  bool IsConnected() const;

  // Sends `message` (UTF-8, at most kMaxMessageUnits UTF-16 code units) as one block.
  // Returns kMessageBytes once the whole block is written, -1 on failure (logged). A peer
  // that has gone is a failure, never a signal that ends the process.
  int Send(const std::string& message);

  // Closes the connection; does nothing when there is none.
  void Close();

  // Where the pipe called `name` is served on this platform.
  static std::string PipePath(const std::u16string& name);

  // The connected pipe in the platform's own terms (a descriptor on POSIX, a HANDLE on
  // Windows). namedpipe_client_posix.cc and namedpipe_client_win.cc define it and how it is
  // released, so that this header needs no system header. Public only for the platform
  // functions' sake.
  struct Handle;
  struct HandleDeleter {
    void operator()(Handle* handle) const;
  };
  using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;

 private:
  HandlePtr handle_;  // null while not connected
};

#endif  // CHROME_INSTALLER_QUARN_UPDATER_NAMEDPIPE_CLIENT_H_
