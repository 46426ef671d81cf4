#include "HttpClient/implement/upload/HttpUploadResume.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "HttpClient/implement/upload/Crc32.h"
#include "common/Base64.h"

namespace {

void PutLe32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLe32(const unsigned char* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | in[i];
  return value;
}

// A zero-padded text field: read up to the first zero byte, never past the field's end.
std::string GetField(const unsigned char* in, size_t size) {
  const auto* text = reinterpret_cast<const char*>(in);
  return std::string(text, strnlen(text, size));
}

// The text of an answer member read by position: it starts `skip` characters after the
// first occurrence of `name` and ends before the next double quote (or with the body).
bool FindMember(const std::string& body, const char* name, size_t skip, std::string& out) {
  const size_t at = body.find(name);
  if (at == std::string::npos || at + skip > body.size())
    return false;
  const size_t begin = at + skip;
  size_t end = body.find('"', begin);
  if (end == std::string::npos)
    end = body.size();
  out = body.substr(begin, end - begin);
  return true;
}

// Leading decimal digits of `text`; false when there are none or they overflow 32 bits.
bool ParseUnsigned32(const std::string& text, uint32_t& value) {
  uint64_t result = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    result = result * 10 + static_cast<uint64_t>(text[i] - '0');
    if (result > std::numeric_limits<uint32_t>::max())
      return false;
  }
  if (i == 0)
    return false;
  value = static_cast<uint32_t>(result);
  return true;
}

}  // namespace

HttpUploadResume::HttpUploadResume(std::string token,
                                   const std::atomic<HttpTaskCode>& state,
                                   std::atomic<uint64_t>& uploadedSize,
                                   std::atomic<uint64_t>& totalSize,
                                   std::string url,
                                   std::string filePath,
                                   std::string infoPath,
                                   HttpResponseInfoTag* response)
    : chunk_(new char[kChunkSize]),
      url_(std::move(url)),
      filePath_(std::move(filePath)),
      infoPath_(std::move(infoPath)),
      token_(std::move(token)),
      state_(state),
      uploadedSize_(uploadedSize),
      totalSize_(totalSize),
      response_(response) {}

HttpUploadResume::~HttpUploadResume() = default;

bool HttpUploadResume::Upload() {
  // The info record keeps sizes and offsets in 32 bits; a larger file could only be
  // described by a record that lies, so it is left to the direct upload.
  if (FileSize(filePath_) > std::numeric_limits<uint32_t>::max()) {
    HTTP_LOG(2) << "file too large for resumable upload:" << filePath_;
    return false;
  }
  // Whatever stands at the info path was put there by someone else if it is not a regular
  // file: nothing is written through it, and no run can change that.
  if (!IsRegularFileOrMissing(infoPath_)) {
    HTTP_LOG(2) << "refused, a link or special file in place:" << infoPath_;
    return false;
  }
  resumed_ = false;
  startedOver_ = false;
  int runs = kMaxRuns;
  for (int run = 0; run < runs && Running(); ++run) {
    refusedRequest_ = nullptr;
    if (RunLoop(run == 0))
      return true;
    // Sending the same request again would be refused again: what the record says was
    // sent is no longer held by the service (it may even have assembled the object already).
    if (refusedRequest_ && !startedOver_ && Running()) {
      HTTP_LOG(2) << refusedRequest_ << " refused with status " << refusedStatus_
                  << " for a resumed upload, starting over:" << infoPath_;
      StartOver();
      ++runs;  // the fresh start does not pay for the run the stale record took
    }
  }
  if (Running())
    RemoveFile(infoPath_);
  return false;
}

bool HttpUploadResume::RunLoop(bool first) {
  if (!FileExists(filePath_)) {
    HTTP_LOG(2) << "file not exist";
    return false;
  }
  const bool read = ReadInfo();
  if (first)
    resumed_ = read && uploadedBytes_ > 0;
  if (!read && !WriteInfo()) {
    HTTP_LOG(2) << "open infofile failed";
    return false;
  }
  const uint64_t size = FileSize(filePath_);
  if (uploadedBytes_ > size) {
    // The file has shrunk since the record was written.
    infoFile_.Close();
    return false;
  }
  // uploadedBytes == size (cut off between the last chunk and make-file's answer, or a
  // rejected make-file before): StartUpload below goes straight to the make-file request,
  // so the task only succeeds once the service has assembled the object.
  uploadedSize_.store(uploadedBytes_, std::memory_order_release);
  totalSize_.store(size, std::memory_order_release);
  if (!uploadFile_.OpenAt(filePath_, "rb", uploadedBytes_)) {
    infoFile_.Close();
    HTTP_LOG(2) << "open uploadfile failed";
    return false;
  }
  const bool done = StartUpload(size) && uploadedBytes_ == size && Running();
  if (done)
    HTTP_LOG(1) << "upload finished";
  infoFile_.Close();
  uploadFile_.Close();
  return done;
}

bool HttpUploadResume::ReadInfo() {
  unsigned char record[kInfoRecordSize];
  std::string error;
  if (!infoFile_.OpenRegular(infoPath_, "rb", &error) ||
      infoFile_.Read(record, sizeof(record)) != sizeof(record)) {
    // What this run knows stays: an earlier run of this object may have removed the file
    // on purpose (a rejected make-file) and its record is still right.
    infoFile_.Close();
    RemoveFile(infoPath_);
    return false;
  }
  blockOffset_ = GetLe32(record);
  uploadedBytes_ = GetLe32(record + 4);
  host_ = GetField(record + 8, kHostFieldSize);
  ctx_ = GetField(record + 8 + kHostFieldSize, kCtxFieldSize);
  ctxList_.clear();
  char piece[4096];
  for (;;) {
    const size_t n = infoFile_.Read(piece, sizeof(piece));
    ctxList_.append(piece, n);
    if (n < sizeof(piece))
      break;
  }
  infoFile_.Close();
  const uint64_t size = FileSize(filePath_);
  // The record's ctx is the last of the block it has just finished: the list is completed
  // instead of the block being sent again.
  const bool restored = ListLacksFinishedBlock(size);
  if (restored) {
    ctxList_ += ctx_;
    ctxList_ += ',';
  }
  if (!InfoIsConsistent(size)) {
    // Sending from a position the protocol cannot reach would never end a block, and a
    // make-file with a list that misses a block is refused every time.
    HTTP_LOG(2) << "upload info damaged, starting over:" << infoPath_;
    RemoveFile(infoPath_);
    ResetInfo();
    return false;
  }
  if (restored) {
    HTTP_LOG(1) << "upload info lacked the last block's ctx, restored:" << infoPath_;
    WriteCtx();
  }
  return true;
}

bool HttpUploadResume::InfoIsConsistent(uint64_t size) const {
  // Offsets grow by whole chunks; only the file's last chunk may be shorter. Every block
  // before the current one is complete, and each one sent has its context and host.
  if (blockOffset_ > blockSize_ || uploadedBytes_ < blockOffset_ || uploadedBytes_ > size)
    return false;
  if ((uploadedBytes_ - blockOffset_) % blockSize_ != 0)
    return false;
  if (blockOffset_ % chunkSize_ != 0 && uploadedBytes_ != size)
    return false;
  if (uploadedBytes_ != 0 && (ctx_.empty() || host_.empty()))
    return false;
  // The list: one ctx for every finished block, each closed by ",".
  if (!ctxList_.empty() && ctxList_.back() != ',')
    return false;
  return static_cast<uint64_t>(std::count(ctxList_.begin(), ctxList_.end(), ',')) ==
         FinishedBlocks(size);
}

uint64_t HttpUploadResume::FinishedBlocks(uint64_t size) const {
  if (uploadedBytes_ == size)
    return (size + blockSize_ - 1) / blockSize_;
  return uploadedBytes_ / blockSize_;
}

bool HttpUploadResume::ListLacksFinishedBlock(uint64_t size) const {
  const bool blockFinished =
      uploadedBytes_ > 0 && (blockOffset_ == blockSize_ || uploadedBytes_ == size);
  if (!blockFinished || ctx_.empty() || (!ctxList_.empty() && ctxList_.back() != ','))
    return false;
  const uint64_t listed = static_cast<uint64_t>(std::count(ctxList_.begin(), ctxList_.end(), ','));
  // The block's ctx already closing the list means some earlier one is missing instead.
  const std::string entry = ctx_ + ",";
  const bool listedLast =
      ctxList_.size() >= entry.size() &&
      ctxList_.compare(ctxList_.size() - entry.size(), entry.size(), entry) == 0 &&
      (ctxList_.size() == entry.size() || ctxList_[ctxList_.size() - entry.size() - 1] == ',');
  return !listedLast && listed + 1 == FinishedBlocks(size);
}

// static
bool HttpUploadResume::Refused(long status) {
  // 408 and 429 ask for the same request later.
  return status >= 400 && status < 500 && status != 408 && status != 429;
}

void HttpUploadResume::NoteRefusal(const char* request, long status) {
  if (!resumed_ || !Refused(status))
    return;
  refusedRequest_ = request;
  refusedStatus_ = status;
}

void HttpUploadResume::StartOver() {
  RemoveFile(infoPath_);
  ResetInfo();
  resumed_ = false;
  startedOver_ = true;
}

void HttpUploadResume::ResetInfo() {
  blockOffset_ = 0;
  uploadedBytes_ = 0;
  host_.clear();
  ctx_.clear();
  ctxList_.clear();
}

bool HttpUploadResume::WriteInfo() {
  unsigned char record[kInfoRecordSize] = {};
  PutLe32(record, blockOffset_);
  PutLe32(record + 4, uploadedBytes_);
  memcpy(record + 8, host_.data(), std::min(host_.size(), kHostFieldSize));
  memcpy(record + 8 + kHostFieldSize, ctx_.data(), std::min(ctx_.size(), kCtxFieldSize));

  // Never through a link or into a FIFO planted at the path; "ab+" creates it when missing
  // and leaves the list behind the record as it is.
  std::string error;
  const bool ok = infoFile_.OpenRegular(infoPath_, "ab+", &error) && infoFile_.Close() &&
                  infoFile_.OpenRegular(infoPath_, "rb+", &error) &&
                  infoFile_.Write(record, sizeof(record)) == sizeof(record) && infoFile_.Close();
  if (!ok) {
    HTTP_LOG(3) << "WriteInfo failed";
    infoFile_.Close();
    RemoveFile(infoPath_);
  }
  return ok;
}

bool HttpUploadResume::WriteCtx() {
  const std::string entry = ctx_ + ",";
  std::string error;
  const bool ok = infoFile_.OpenRegular(infoPath_, "ab", &error) &&
                  infoFile_.Write(entry.data(), entry.size()) == entry.size() && infoFile_.Close();
  if (!ok) {
    HTTP_LOG(3) << "WriteCTX failed";
    infoFile_.Close();
    RemoveFile(infoPath_);
  }
  return ok;
}

bool HttpUploadResume::StartUpload(uint64_t size) {
  if (uploadedBytes_ < size) {
    while (Running()) {
      // Each round sends at least one chunk; one that cannot move the upload on ends it.
      const uint32_t sentBefore = uploadedBytes_;
      bool blockDone = false;
      if (blockOffset_ == 0 || blockOffset_ == blockSize_) {
        blockOffset_ = 0;
        const int64_t n = MkBlk(size);
        if (n < 0) {
          HTTP_LOG(2) << "mkblk failed";
          return false;
        }
        if (n == 0)
          break;
        // A short first chunk is the end of the file: the block is complete.
        blockDone = n < static_cast<int64_t>(chunkSize_);
      }
      if (!blockDone && !Bput()) {
        HTTP_LOG(2) << "bput failed";
        return false;
      }
      if (uploadedBytes_ == sentBefore) {
        HTTP_LOG(2) << "upload made no progress";
        return false;
      }
      ctxList_ += ctx_;
      ctxList_ += ',';
      WriteCtx();
      if (uploadedBytes_ >= size)
        break;
    }
  }
  return Running() && MkFile(size);
}

HttpRequestInfo HttpUploadResume::ChunkRequest(const std::string& path, size_t count) const {
  HttpRequestInfo request(url_ + path, 0);
  request.headers["Content-Type"] = "application/octet-stream";
  request.headers["Authorization"] = "UpToken " + token_;
  request.headers["Content-Length"] = std::to_string(count);
  request.postData.assign(chunk_.get(), count);
  return request;
}

void HttpUploadResume::CopyResponse(const HttpResponseInfoTag& answer) {
  if (response_)
    *response_ = answer;
}

bool HttpUploadResume::SendChunk(const char* caller,
                                 const char* request,
                                 const std::string& path,
                                 size_t count) {
  HttpResponseInfoTag answer;
  Post(ChunkRequest(path, count), &answer);
  CopyResponse(answer);

  std::string newCtx;
  std::string newHost;
  switch (ParseAnswer(answer.body, Crc32(0, chunk_.get(), count), newCtx, newHost)) {
    case Answer::kUnparsable:
      HttpLogger(__FILE__, __LINE__, caller, 1).stream() << "failed to parse info needed";
      if (request)
        NoteRefusal(request, answer.responseCode);
      return false;
    case Answer::kTooLong:
      HttpLogger(__FILE__, __LINE__, caller, 1).stream() << "ctx or host too long";
      return false;
    case Answer::kOk:
      break;
  }
  ctx_ = std::move(newCtx);
  host_ = std::move(newHost);
  uploadedBytes_ += static_cast<uint32_t>(count);
  blockOffset_ += static_cast<uint32_t>(count);
  uploadedSize_.fetch_add(count, std::memory_order_acq_rel);
  WriteInfo();
  return true;
}

int64_t HttpUploadResume::MkBlk(uint64_t size) {
  const size_t n = uploadFile_.Read(chunk_.get(), chunkSize_);
  if (n == 0)
    return 0;
  const uint64_t newBlock = std::min<uint64_t>(blockSize_, size - uploadedBytes_);
  if (!SendChunk(__func__, nullptr, "mkblk/" + std::to_string(newBlock), n))
    return -1;
  return static_cast<int64_t>(n);
}

bool HttpUploadResume::Bput() {
  while (blockOffset_ < blockSize_) {
    if (!Running())
      return false;
    const size_t n = uploadFile_.Read(chunk_.get(), chunkSize_);
    if (n == 0)
      return true;
    if (!SendChunk(__func__, "put-chunk", "bput/" + ctx_ + "/" + std::to_string(blockOffset_), n))
      return false;
    if (n < chunkSize_)
      return true;
  }
  return true;
}

bool HttpUploadResume::MkFile(uint64_t size) {
  // The list in memory keeps its final "," so that a later run can send it again.
  std::string body = ctxList_;
  if (!body.empty() && body.back() == ',')
    body.pop_back();
  HttpRequestInfo request(
      host_ + "/mkfile/" + std::to_string(size) + "/key/" + EncodeKey(filePath_), 0);
  request.headers["Content-Type"] = "text/plain";
  request.headers["Content-Length"] = std::to_string(body.size());
  request.headers["Authorization"] = "UpToken " + token_;
  request.postData = std::move(body);
  HttpResponseInfoTag answer;
  Post(request, &answer);
  CopyResponse(answer);
  if (answer.responseCode >= 200 && answer.responseCode <= 299) {
    // Part of the success: a record left behind would send this make-file again, which the
    // service refuses once it has assembled the object.
    if (!RemoveFile(infoPath_) && FileExists(infoPath_))
      HTTP_LOG(3) << "finished upload's info file not removed:" << infoPath_;
    return true;
  }
  HTTP_LOG(2) << "make file failed";
  NoteRefusal("make-file", answer.responseCode);
  RemoveFile(infoPath_);
  return false;
}

bool HttpUploadResume::Post(const HttpRequestInfo& request, HttpResponseInfoTag* answer) {
  // The request layer's own path, under the name its lines have always had: the library
  // does not call its exported facade.
  return HttpRequestImpl::GetInstance()->Perform("HttpPost", RequestMethod::kPost, request,
                                                 answer);
}

// static
std::string HttpUploadResume::EncodeKey(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty())
    return std::string();
  std::string encoded(4 * ((name.size() + 2) / 3) + 1, '\0');
  encoded.resize(Base64Encode(encoded.data(), name.data(), name.size()));
  for (char& c : encoded) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return encoded;
}

// static
HttpUploadResume::Answer HttpUploadResume::ParseAnswer(const std::string& body,
                                                       uint32_t crc,
                                                       std::string& ctxOut,
                                                       std::string& hostOut) {
  std::string ctxText;
  std::string crcText;
  std::string hostText;
  uint32_t answeredCrc = 0;
  if (!FindMember(body, "ctx", 6, ctxText) || !FindMember(body, "crc32", 7, crcText) ||
      !ParseUnsigned32(crcText, answeredCrc) || answeredCrc != crc ||
      !FindMember(body, "host", 7, hostText)) {
    return Answer::kUnparsable;
  }
  if (ctxText.size() > kCtxFieldSize || hostText.size() > kHostFieldSize)
    return Answer::kTooLong;
  ctxOut = std::move(ctxText);
  hostOut = std::move(hostText);
  return Answer::kOk;
}
