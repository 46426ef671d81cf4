#ifndef TESTING_MOCK_STORAGE_SERVICE_H_
#define TESTING_MOCK_STORAGE_SERVICE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quarn::test {

// A local stand-in for the cloud storage service, on 127.0.0.1 with an ephemeral port.
//
// Block protocol (all POST, "Authorization: UpToken <token>"):
//   /mkblk/<blockSize>           body: the block's first chunk
//   /bput/<ctx>/<offset>         body: the next chunk of the block of <ctx>
//   /mkfile/<size>/key/<key>     body: the last ctx of every block, joined by ","
// Chunk answers are compact JSON {"ctx":..,"checksum":..,"crc32":..,"offset":..,"host":..}
// with the CRC-32 (zlib's) of the chunk received. A ctx is a snapshot of its block: a put
// with an older ctx of the block goes on from that ctx's offset and drops what followed,
// the way a client repeating a chunk expects. make-file checks that every ctx is the
// newest of a complete block and that the sizes add up, then assembles the object under
// the key (URL-safe Base64 decoded).
//
// Direct uploads: POST to any other path as multipart form with the field "token" and the part
// "file" (object key: the field "key", else the part's file name), and POST /raw with the object as
// the whole body (key "raw"), the reference of the benchmark.
//
// Faults are injected per kind of request and answered instead of the normal reply; every
// request is recorded with what it was answered.
class MockStorageService {
 public:
  enum class Op { kMakeBlock, kPutChunk, kMakeFile, kFormUpload, kRawUpload };
  enum class Fault {
    kWrongCrc32,      // chunk stored, answer carries a crc32 one off
    kDropConnection,  // headers sent, connection closed before the body; nothing stored
    kServerError,     // 503, nothing stored
    kRejectMakeFile,  // make-file (or a direct upload) answered 400, nothing assembled
    kHold,            // the request waits until ReleaseHeld() (at most a minute), then 503
  };

  struct Request {
    Op op;
    std::string path;
    std::string authorization;
    std::string contentType;
    std::string contentLength;  // the header as sent, empty when absent
    bool hasExpect = false;     // an Expect header was sent
    size_t bodySize = 0;
    std::string body;                               // make-file bodies only
    std::map<std::string, std::string> formFields;  // direct uploads: fields but "file"
    std::string fileName;                           // direct uploads: the part's file name
    int status = 0;
    std::optional<Fault> fault;
  };

  explicit MockStorageService(std::string token);
  ~MockStorageService();
  MockStorageService(const MockStorageService&) = delete;
  MockStorageService& operator=(const MockStorageService&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and serves on a thread of its own.
  bool Start();
  // "http://127.0.0.1:<port>/".
  std::string BaseUrl() const;

  // Lets the next `skip` requests of kind `op` pass, then answers `times` of them (every
  // later one when negative) with `fault`. Rules apply in the order they were added.
  void InjectFault(Op op, Fault fault, int skip = 0, int times = 1);

  std::vector<Request> Requests() const;
  // Assembled objects by key.
  std::optional<std::string> Object(const std::string& key) const;
  size_t ObjectCount() const;

  // Waits until `count` requests are being held; false when `timeout` passed first.
  bool WaitForHeld(size_t count, std::chrono::milliseconds timeout) const;
  // Lets every held request (and every later kHold) answer at once.
  void ReleaseHeld();

 private:
  struct Snapshot {
    std::string ctx;
    uint32_t length;
  };
  struct Block {
    uint32_t size = 0;
    std::string data;
    std::vector<Snapshot> snapshots;
  };
  struct Rule {
    Op op;
    Fault fault;
    int skip;
    int times;
  };

  // A request handler: answers a request whose token has been checked and returns the
  // status it answered with. `fault` is the one Begin picked, if any.
  using Handler = int (MockStorageService::*)(const httplib::Request& req,
                                              httplib::Response& res,
                                              std::optional<Fault> fault);
  int HandleMakeBlock(const httplib::Request& req,
                      httplib::Response& res,
                      std::optional<Fault> fault);
  int HandlePutChunk(const httplib::Request& req,
                     httplib::Response& res,
                     std::optional<Fault> fault);
  int HandleMakeFile(const httplib::Request& req,
                     httplib::Response& res,
                     std::optional<Fault> fault);
  int HandleFormUpload(const httplib::Request& req,
                       httplib::Response& res,
                       std::optional<Fault> fault);
  int HandleRawUpload(const httplib::Request& req,
                      httplib::Response& res,
                      std::optional<Fault> fault);

  // What every request goes through: recorded, its fault applied (Begin), its token checked
  // (401 without it), then handed to `handler`; the status answered is recorded.
  void Serve(Op op, Handler handler, const httplib::Request& req, httplib::Response& res);
  // Records the request and picks its fault. Returns true when the fault has been answered
  // (the handler stops), false when the handler goes on (no fault, or kWrongCrc32 /
  // kRejectMakeFile, which the handler applies itself). Needs mutex_ not held.
  bool Begin(Op op,
             const httplib::Request& req,
             httplib::Response& res,
             size_t& index,
             std::optional<Fault>& fault);
  // The token of a direct upload is a form field; the other requests carry it in a header.
  bool Authorized(Op op, const httplib::Request& req) const;
  std::string ChunkAnswer(const std::string& ctx, uint32_t crc, uint32_t offset) const;
  std::string NewCtx();  // needs mutex_

  const std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::thread serverThread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable heldCond_;    // used with mutex_
  size_t held_ = 0;                             // guarded by mutex_
  bool released_ = false;                       // guarded by mutex_
  uint64_t ctxCounter_ = 0;                     // guarded by mutex_
  std::vector<Rule> rules_;                     // guarded by mutex_
  std::vector<Request> requests_;               // guarded by mutex_
  std::map<uint64_t, Block> blocks_;            // guarded by mutex_
  std::map<std::string, uint64_t> ctxBlock_;    // guarded by mutex_: ctx -> block id
  std::map<std::string, std::string> objects_;  // guarded by mutex_
};

// URL-safe Base64 with "=" padding (RFC 4648, section 5), as object keys are encoded.
std::string UrlSafeBase64Encode(const std::string& data);
// Its inverse; false for malformed input.
bool UrlSafeBase64Decode(const std::string& text, std::string& out);

}  // namespace quarn::test

#endif  // TESTING_MOCK_STORAGE_SERVICE_H_
