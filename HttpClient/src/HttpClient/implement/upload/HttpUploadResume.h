#ifndef HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADRESUME_H_
#define HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADRESUME_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/platform/FileUtil.h"

// One upload of one file through the storage service's resumable block protocol: the file
// goes in blocks of `blockSize`, each block in chunks of `chunkSize` (a make-block request
// with the first chunk, put-chunk requests with the others), and a make-file request asks
// the service to assemble the blocks. Progress is kept in the info file at `infoPath`
// after every chunk, so an upload cut off by the end of the process continues where the
// service last confirmed a chunk. The info file is removed as soon as the service has
// assembled the file, before Upload returns.
//
// Info file, numbers unsigned little-endian: blockOffset (4 bytes), uploadedBytes (4),
// host (256, zero-padded), ctx (2048, zero-padded), then the last context of every
// finished block, each followed by ",". The first kInfoRecordSize bytes are rewritten in
// place after every chunk; the list only grows.
//
// Lives on the run thread of one upload task and is never shared. It reads the task's
// state before every request and stops once it is no longer TaskRunning; it writes the
// task's uploadedSize and totalSize. The referenced task fields must outlive this object.
class HttpUploadResume {
 public:
  static constexpr uint32_t kBlockSize = 4194304;
  static constexpr uint32_t kChunkSize = 32768;
  static constexpr size_t kHostFieldSize = 256;
  static constexpr size_t kCtxFieldSize = 2048;
  static constexpr size_t kInfoRecordSize = 8 + kHostFieldSize + kCtxFieldSize;  // 2312
  // Runs of one Upload() before it gives up; a start over (see Upload) adds one.
  static constexpr int kMaxRuns = 10;

  // `url` is the service's upload address and ends with "/". `response`, when not null,
  // receives a copy (replacing its contents) of every answer of the service.
  HttpUploadResume(std::string token,
                   const std::atomic<HttpTaskCode>& state,
                   std::atomic<uint64_t>& uploadedSize,
                   std::atomic<uint64_t>& totalSize,
                   std::string url,
                   std::string filePath,
                   std::string infoPath,
                   HttpResponseInfoTag* response);
  virtual ~HttpUploadResume();
  HttpUploadResume(const HttpUploadResume&) = delete;
  HttpUploadResume& operator=(const HttpUploadResume&) = delete;

  // The whole upload, up to kMaxRuns runs back to back while the task runs. True once the
  // service has assembled the file. A file larger than the info record's 32-bit fields can
  // describe is refused at once (false, no request, no info file).
  //
  // A record left by an earlier call can describe work the service no longer holds (it
  // assembled the object before that call ended, or its blocks expired). When the service
  // refuses a put-chunk or make-file request built from such a record, the record is
  // dropped and the upload starts over from the first byte, once per call, with a level-2
  // log line saying why.
  bool Upload();

  // The object key of a file: the part of `path` after its last "\" or "/", encoded
  // with the URL-safe Base64 alphabet, "=" padding kept.
  static std::string EncodeKey(const std::string& path);

  // Outcome of reading one make-block or put-chunk answer.
  enum class Answer { kOk, kUnparsable, kTooLong };
  // Reads "ctx", "crc32" and "host" out of `body` by position. kUnparsable when one is
  // missing or the crc32 is not `crc`; kTooLong when the ctx or host would not fit its
  // field of the info record. On kOk `ctx` and `host` hold the values.
  static Answer ParseAnswer(const std::string& body,
                            uint32_t crc,
                            std::string& ctx,
                            std::string& host);

 protected:
  // Sends one request and fills `response`. Its result is not looked at: a failed transfer
  // shows as an answer that cannot be parsed.
  virtual bool Post(const HttpRequestInfo& request, HttpResponseInfoTag* response);

 private:
  bool Running() const { return state_.load(std::memory_order_acquire) == TaskRunning; }

  // `first`: the first run of this Upload(), whose record (if any) an earlier call left.
  bool RunLoop(bool first);
  // Reads the info file; false (file removed) when it is missing, short or not a regular
  // file, and also (record cleared) when it describes a position the upload cannot have
  // reached.
  bool ReadInfo();
  // Whether the record read could have been written by an upload of a `size`-byte file.
  bool InfoIsConsistent(uint64_t size) const;
  // Blocks of a `size`-byte file that the record says are complete.
  uint64_t FinishedBlocks(uint64_t size) const;
  // Whether the list lacks only the last ctx of the block the record has just finished:
  // the process ended between the record's write and the list's.
  bool ListLacksFinishedBlock(uint64_t size) const;
  // Whether `status` is the service turning the request down as sent (a client error), as
  // opposed to no answer or a passing trouble that repeating the same request may cure.
  static bool Refused(long status);
  // Notes a refusal of `request` (named for the log) when an earlier call's record built it.
  void NoteRefusal(const char* request, long status);
  // Drops the record and the info file: the next run sends from the first byte.
  void StartOver();
  void ResetInfo();
  bool WriteInfo();
  bool WriteCtx();
  bool StartUpload(uint64_t size);
  // Bytes sent with the new block's first chunk, 0 at the end of the file, -1 on failure.
  int64_t MkBlk(uint64_t size);
  bool Bput();
  bool MkFile(uint64_t size);
  // The block requests: `path` is appended to `url_`; the chunk buffer's first `count`
  // bytes are the body.
  HttpRequestInfo ChunkRequest(const std::string& path, size_t count) const;
  void CopyResponse(const HttpResponseInfoTag& answer);
  // Sends the chunk buffer's first `count` bytes to `path`, checks the answer and moves the
  // info record on by them; false when the answer is not usable, logged under `caller`'s
  // name (the block request that sent it). `request`, when not null, names a request built
  // from the record's ctx, whose refusal NoteRefusal hears of.
  bool SendChunk(const char* caller, const char* request, const std::string& path, size_t count);

  const uint32_t blockSize_ = kBlockSize;
  const uint32_t chunkSize_ = kChunkSize;
  std::unique_ptr<char[]> chunk_;  // chunkSize_ bytes, reused for every chunk

  // The info record.
  uint32_t blockOffset_ = 0;    // bytes of the current block sent; 0 or blockSize_: new block
  uint32_t uploadedBytes_ = 0;  // bytes of the file sent; where sending continues
  std::string host_;            // at most kHostFieldSize bytes
  std::string ctx_;             // at most kCtxFieldSize bytes

  FileHandle infoFile_;
  FileHandle uploadFile_;
  const std::string url_;
  const std::string filePath_;
  const std::string infoPath_;
  const std::string token_;
  std::string ctxList_;  // the last ctx of every finished block, each followed by ","

  bool resumed_ = false;      // the record holds work of an earlier call
  bool startedOver_ = false;  // this call has dropped a refused record once
  // Set by NoteRefusal in the current run: the request the service refused and its status.
  const char* refusedRequest_ = nullptr;
  long refusedStatus_ = 0;

  const std::atomic<HttpTaskCode>& state_;
  std::atomic<uint64_t>& uploadedSize_;
  std::atomic<uint64_t>& totalSize_;
  HttpResponseInfoTag* const response_;
};

#endif  // HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADRESUME_H_
