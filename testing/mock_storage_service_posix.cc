/*
 * Runs an HTTP server on loopback that imitates a block-upload storage service in memory. A
 * request enters through a route set up in Start and goes to Serve, where Begin records it and
 * picks a fault; unless that fault was already answered, the token is checked and the handler
 * runs. Chunks collect in blocks_, ctxBlock_ leads from a ctx to its block, and make-file turns
 * finished blocks into an entry of objects_. Handlers run on the server's threads while tests
 * inject faults and read results from their own, so this state is shared under mutex_.
 */
#include "testing/mock_storage_service.h"

#include <httplib.h>
#include <zlib.h>

#include <random>
#include <sstream>
#include <utility>

namespace quarn::test {

namespace {

constexpr uint32_t kMaxBlockSize = 4194304;
constexpr const char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// zlib takes the length as a uInt, so the data is fed in pieces of at most 1 GiB, each going on
// from the crc so far. Empty data gives 0.
uint32_t ZlibCrc32(const std::string& data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t done = 0;
  while (done < data.size()) {
    const size_t piece = std::min<size_t>(data.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<uint32_t>(crc);
}

// A mixing step that maps different inputs to different outputs, so consecutive counter values
// give values that look unrelated but do not repeat.
uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Fixed width with leading zeros, filled from the last digit backwards: 0x1A gives
// "000000000000001a".
std::string Hex64(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// Returns `status`, so that a handler answers and returns what it answered in one statement.
int Answer(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json");
  return status;
}

// Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, so the range is checked
// once at the end: 4294967296 is refused. On failure value is left unchanged.
bool ParseDecimal32(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10)
    return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > 0xFFFFFFFFull)
    return false;
  value = static_cast<uint32_t>(result);
  return true;
}

}  // namespace

std::string UrlSafeBase64Encode(const std::string& data) {
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(data[i]) << 16 |
                       static_cast<uint8_t>(data[i + 1]) << 8 | static_cast<uint8_t>(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte is left over. "M" (0x4D) gives the digits 19 and 16, so "TQ==".
  if (i + 1 == data.size()) {
    const uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    const uint32_t v = static_cast<uint8_t>(data[i]) << 16 | static_cast<uint8_t>(data[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Each group of four characters gives 24 bits, less one byte for each "=". "TQ==" collects
// 0x4D0000 with pad 2, so only the top byte 0x4D is kept. Empty text is valid and gives empty
// output.
bool UrlSafeBase64Decode(const std::string& text, std::string& out) {
  if (text.size() % 4 != 0)
    return false;
  std::string result;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      uint32_t digit = 0;
      if (c == '=') {
        // Padding only at the end of the last group, and at most two.
        if (i + 4 != text.size() || k < 2)
          return false;
        ++pad;
      } else {
        // A digit after a "=" is malformed, as in "TQ=A".
        if (pad)
          return false;
        // The length of 64 leaves out the terminating NUL of kAlphabet, so a NUL in the text is
        // not taken for a digit.
        const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
        if (!at)
          return false;
        digit = static_cast<uint32_t>(at - kAlphabet);
      }
      v = v << 6 | digit;
    }
    result += static_cast<char>(v >> 16);
    if (pad < 2)
      result += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1)
      result += static_cast<char>(v & 0xFF);
  }
  // out is written only after the whole text has proved valid, so a failed call leaves it as it
  // was.
  out = std::move(result);
  return true;
}

MockStorageService::MockStorageService(std::string token)
    : token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  // Two 32-bit draws make a random starting point, so the ctx values of separate instances are
  // very unlikely to coincide.
  std::random_device seed;
  ctxCounter_ = (static_cast<uint64_t>(seed()) << 32) | seed();
}

// Held requests are released first, because the join would otherwise wait for them, up to their
// full minute. The join must finish before the members go, since running handlers use them.
// Without a started thread there is nothing to stop.
MockStorageService::~MockStorageService() {
  ReleaseHeld();
  if (serverThread_.joinable()) {
    server_->stop();
    serverThread_.join();
  }
}

bool MockStorageService::Start() {
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000000);
  // Clients keep connections open between requests; the server's stop waits for its idle
  // ones to time out, so that wait is kept short.
  server_->set_keep_alive_timeout(1);
  const auto route = [this](const char* pattern, Op op, Handler handler) {
    server_->Post(pattern,
                  [this, op, handler](const httplib::Request& req, httplib::Response& res) {
                    Serve(op, handler, req, res);
                  });
  };
  // A pattern has to match the whole path. "/mkblk/12x" therefore misses this route and ends up at
  // the catch-all one, recorded as a form upload.
  route(R"(/mkblk/(\d+))", Op::kMakeBlock, &MockStorageService::HandleMakeBlock);
  route(R"(/bput/([^/]+)/(\d+))", Op::kPutChunk, &MockStorageService::HandlePutChunk);
  route(R"(/mkfile/(\d+)/key/([^/]*))", Op::kMakeFile, &MockStorageService::HandleMakeFile);
  route("/raw", Op::kRawUpload, &MockStorageService::HandleRawUpload);
  // Handlers are tried in the order they were added: every other path is a direct upload.
  route("/.*", Op::kFormUpload, &MockStorageService::HandleFormUpload);
  // Binding before the thread starts means port_ is settled by the time a handler reads it, which
  // ChunkAnswer does without the mutex.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    return false;
  // listen_after_bind blocks until the server is stopped, hence the separate thread.
  serverThread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() that comes before the accept loop runs is lost, so wait for the loop (bounded).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server_->is_running();
}

// Meaningful only after Start has succeeded, since that is what sets port_.
std::string MockStorageService::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// With skip 2 and times 1, the third request of this kind from now on gets the fault.
void MockStorageService::InjectFault(Op op, Fault fault, int skip, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back(Rule{op, fault, skip, times});
}

// Returns a copy, so the caller can read it while requests go on. A request still in progress, a
// held one for example, shows status 0.
std::vector<MockStorageService::Request> MockStorageService::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::optional<std::string> MockStorageService::Object(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end())
    return std::nullopt;
  return it->second;
}

size_t MockStorageService::ObjectCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return objects_.size();
}

// Counts the requests held at this moment, not those held so far: once ReleaseHeld lets them go,
// held_ falls again. Call it before the release.
bool MockStorageService::WaitForHeld(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return heldCond_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

// released_ is never reset, so after this call a kHold fault no longer waits and just answers 503.
void MockStorageService::ReleaseHeld() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  heldCond_.notify_all();
}

// If the form repeats the token field, the last one counts.
bool MockStorageService::Authorized(Op op, const httplib::Request& req) const {
  if (op == Op::kFormUpload) {
    std::string token;
    for (const auto& [name, part] : req.files) {
      if (name == "token")
        token = part.content;
    }
    return token == token_;
  }
  return req.get_header_value("Authorization") == "UpToken " + token_;
}

// Two mixed halves, from the counter and from its complement, give 32 hex digits. The first half
// alone already differs for each counter value. ctxBlock_ relies on this, since a repeated ctx
// would point to the wrong block.
std::string MockStorageService::NewCtx() {
  // Hex only: the client reads answers by position, so a ctx must not contain the member
  // names it looks for.
  ++ctxCounter_;
  return Hex64(SplitMix64(ctxCounter_)) + Hex64(SplitMix64(~ctxCounter_));
}

// The checksum member is derived from crc and not from the data, so a falsified crc changes both.
// offset is the block's length after the chunk, which is what the next put must name.
std::string MockStorageService::ChunkAnswer(const std::string& ctx,
                                            uint32_t crc,
                                            uint32_t offset) const {
  std::ostringstream json;
  json << R"({"ctx":")" << ctx << R"(","checksum":")" << Hex64(SplitMix64(crc)) << R"(","crc32":)"
       << crc << R"(,"offset":)" << offset << R"(,"host":"http://127.0.0.1:)" << port_
       << R"(","expired_at":1893456000})";
  return json.str();
}

// A fault answered here also gets its status recorded here, because Serve returns at once when
// this returns true.
bool MockStorageService::Begin(Op op,
                               const httplib::Request& req,
                               httplib::Response& res,
                               size_t& index,
                               std::optional<Fault>& fault) {
  std::unique_lock<std::mutex> lock(mutex_);
  Request record;
  record.op = op;
  record.path = req.path;
  record.authorization = req.get_header_value("Authorization");
  record.contentType = req.get_header_value("Content-Type");
  record.contentLength = req.get_header_value("Content-Length");
  record.hasExpect = req.has_header("Expect");
  record.bodySize = req.body.size();
  if (op == Op::kMakeFile)
    record.body = req.body;
  if (op == Op::kFormUpload) {
    for (const auto& [name, part] : req.files) {
      if (name == "file")
        record.fileName = part.filename;
      else
        record.formFields[name] = part.content;
    }
  }
  // Each matching rule counts down its skip, even when an earlier rule has already supplied the
  // fault, but only the rule that supplies it uses up one of its times. Take A with skip 0 and B
  // with skip 1, both with times 1: the first request gets A and brings B's skip to 0, the second
  // gets B. A negative times is never counted down.
  for (Rule& rule : rules_) {
    if (rule.op != op)
      continue;
    if (rule.skip > 0) {
      --rule.skip;
    } else if (rule.times != 0 && !fault) {
      fault = rule.fault;
      if (rule.times > 0)
        --rule.times;
    }
  }
  record.fault = fault;
  // The position is passed on instead of a reference: other requests can append to requests_
  // meanwhile and move its elements.
  index = requests_.size();
  requests_.push_back(std::move(record));
  if (!fault)
    return false;
  switch (*fault) {
    case Fault::kWrongCrc32:
    case Fault::kRejectMakeFile:
      return false;
    case Fault::kServerError:
      requests_[index].status = 503;
      Answer(res, 503, R"({"error":"service unavailable"})");
      return true;
    case Fault::kDropConnection:
      // -1 marks a request that got no complete answer, although the response itself starts as a
      // 200.
      requests_[index].status = -1;
      res.status = 200;
      // The headers promise 64 bytes, then the provider fails before writing any, which makes the
      // server close the connection.
      res.set_content_provider(64, "application/json",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return true;
    case Fault::kHold:
      // Counted and announced before the wait, so that WaitForHeld can see this request.
      ++held_;
      heldCond_.notify_all();
      // The wait gives up mutex_, so other requests are served meanwhile. Its result is not looked
      // at: release and timeout both end in the 503.
      heldCond_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
      --held_;
      requests_[index].status = 503;
      Answer(res, 503, R"({"error":"service unavailable"})");
      return true;
  }
  return false;
}

// The handler runs without mutex_ held, because it locks the mutex itself and std::mutex cannot be
// locked twice by one thread. The fault is picked before the token check, so a request answered
// 401 can still use up a rule. The status is stored before the server sends the answer, so a
// client that has its answer finds the status in Requests().
void MockStorageService::Serve(Op op,
                               Handler handler,
                               const httplib::Request& req,
                               httplib::Response& res) {
  size_t index = 0;
  std::optional<Fault> fault;
  if (Begin(op, req, res, index, fault))
    return;
  const int status = Authorized(op, req) ? (this->*handler)(req, res, fault)
                                         : Answer(res, 401, R"({"error":"bad token"})");
  std::lock_guard<std::mutex> lock(mutex_);
  requests_[index].status = status;
}

int MockStorageService::HandleMakeBlock(const httplib::Request& req,
                                        httplib::Response& res,
                                        std::optional<Fault> fault) {
  uint32_t size = 0;
  if (!ParseDecimal32(req.matches[1].str(), size) || size == 0 || size > kMaxBlockSize ||
      req.body.empty() || req.body.size() > size) {
    return Answer(res, 400, R"({"error":"invalid block size"})");
  }
  // Computed outside the lock, so that a large chunk does not hold up other requests.
  uint32_t crc = ZlibCrc32(req.body);
  std::string ctx;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An id can come back: with blocks 1 and 2, assembling 2 makes the next block 2 again. Old
    // ctxs cannot reach it, since HandleMakeFile erases them together with their block.
    const uint64_t id = blocks_.empty() ? 1 : blocks_.rbegin()->first + 1;
    Block& block = blocks_[id];
    block.size = size;
    block.data = req.body;
    ctx = NewCtx();
    // The first chunk is the first snapshot. From here on snapshots grow in length, and the last
    // one's length equals data.size().
    block.snapshots.push_back(Snapshot{ctx, static_cast<uint32_t>(req.body.size())});
    ctxBlock_[ctx] = id;
  }
  if (fault == Fault::kWrongCrc32)
    ++crc;
  return Answer(res, 200, ChunkAnswer(ctx, crc, static_cast<uint32_t>(req.body.size())));
}

// A put names the snapshot it continues by ctx, and its offset must equal that snapshot's length.
// With snapshots at 100, 200 and 300, a 50-byte put at 200 drops the one at 300, cuts the data to
// 200 and leaves the block at 250.
int MockStorageService::HandlePutChunk(const httplib::Request& req,
                                       httplib::Response& res,
                                       std::optional<Fault> fault) {
  const std::string oldCtx = req.matches[1].str();
  uint32_t offset = 0;
  std::string error;
  std::string ctx;
  uint32_t newOffset = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto owner = ctxBlock_.find(oldCtx);
    if (!ParseDecimal32(req.matches[2].str(), offset) || owner == ctxBlock_.end()) {
      error = R"({"error":"invalid ctx"})";
    } else {
      Block& block = blocks_[owner->second];
      size_t at = 0;
      // Needs no bounds check: ctxBlock_ holds only ctxs that are still among their block's
      // snapshots, so the search finds one.
      while (block.snapshots[at].ctx != oldCtx)
        ++at;
      if (block.snapshots[at].length != offset) {
        error = R"({"error":"offset mismatch"})";
      } else if (req.body.empty() || offset + req.body.size() > block.size) {
        error = R"({"error":"chunk beyond block"})";
      } else {
        // Going on from an older snapshot drops everything sent after it.
        for (size_t k = at + 1; k < block.snapshots.size(); ++k)
          ctxBlock_.erase(block.snapshots[k].ctx);
        // The snapshot continued from is kept, so a client that missed the answer can send the
        // same chunk again with the same ctx.
        block.snapshots.resize(at + 1);
        block.data.resize(offset);
        block.data += req.body;
        ctx = NewCtx();
        newOffset = static_cast<uint32_t>(block.data.size());
        block.snapshots.push_back(Snapshot{ctx, newOffset});
        ctxBlock_[ctx] = owner->second;
      }
    }
  }
  // error doubles as the failure flag, which lets the answer be built after the lock is released.
  if (!error.empty())
    return Answer(res, 400, error);
  uint32_t crc = ZlibCrc32(req.body);
  if (fault == Fault::kWrongCrc32)
    ++crc;
  return Answer(res, 200, ChunkAnswer(ctx, crc, newOffset));
}

int MockStorageService::HandleMakeFile(const httplib::Request& req,
                                       httplib::Response& res,
                                       std::optional<Fault> fault) {
  uint32_t size = 0;
  std::string key;
  if (!ParseDecimal32(req.matches[1].str(), size) ||
      !UrlSafeBase64Decode(req.matches[2].str(), key)) {
    return Answer(res, 400, R"({"error":"invalid size or key"})");
  }
  if (fault == Fault::kRejectMakeFile)
    return Answer(res, 400, R"({"error":"rejected"})");
  // The list order is the order of the data in the object. An empty body means no blocks, which
  // fits only size 0 and then creates an empty object.
  std::vector<std::string> ctxs;
  if (!req.body.empty()) {
    std::stringstream list(req.body);
    std::string item;
    while (std::getline(list, item, ','))
      ctxs.push_back(item);
    // getline yields no item after a final comma. The empty entry is added by hand so that "a,b,"
    // fails the ctx lookup and does not pass as "a,b".
    if (req.body.back() == ',')
      ctxs.push_back(std::string());
  }
  // Held to the end, so no put can change a block between its check and its removal. Nothing is
  // removed until all checks have passed; after a 400 the client can still finish its blocks and
  // try again.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string object;
  std::vector<uint64_t> used;
  for (const std::string& ctx : ctxs) {
    auto owner = ctxBlock_.find(ctx);
    if (owner == ctxBlock_.end())
      return Answer(res, 400, R"({"error":"invalid ctx"})");
    const Block& block = blocks_[owner->second];
    if (block.snapshots.back().ctx != ctx || block.data.size() != block.size)
      return Answer(res, 400, R"({"error":"incomplete block"})");
    object += block.data;
    used.push_back(owner->second);
  }
  if (object.size() != size)
    return Answer(res, 400, R"({"error":"size mismatch"})");
  // The blocks are used up together with their ctxs, so repeating the same make-file request is
  // answered "invalid ctx".
  for (uint64_t id : used) {
    for (const Snapshot& snapshot : blocks_[id].snapshots)
      ctxBlock_.erase(snapshot.ctx);
    blocks_.erase(id);
  }
  // An object already stored under this key is replaced.
  objects_[key] = std::move(object);
  return Answer(res, 200, R"({"hash":"mock","key":")" + req.matches[2].str() + R"("})");
}

int MockStorageService::HandleFormUpload(const httplib::Request& req,
                                         httplib::Response& res,
                                         std::optional<Fault> fault) {
  std::map<std::string, std::string> fields;
  // Points into req.files, which outlives the handler, so the file content is copied only once,
  // into objects_.
  const httplib::MultipartFormData* file = nullptr;
  for (const auto& [name, part] : req.files) {
    if (name == "file")
      file = &part;
    else
      fields[name] = part.content;
  }
  if (!req.is_multipart_form_data() || !file)
    return Answer(res, 400, R"({"error":"no file part"})");
  if (fault == Fault::kRejectMakeFile)
    return Answer(res, 400, R"({"error":"rejected"})");
  // A key field that is present wins over the part's file name, even when it is empty.
  const std::string key = fields.count("key") ? fields["key"] : file->filename;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_[key] = file->content;
  }
  // The key goes out encoded, so quotes or control characters in it cannot break the JSON.
  return Answer(res, 200, R"({"hash":"mock","key":")" + UrlSafeBase64Encode(key) + R"("})");
}

// Each upload replaces the object "raw", so only the latest one can be read back.
int MockStorageService::HandleRawUpload(const httplib::Request& req,
                                        httplib::Response& res,
                                        std::optional<Fault> /*fault*/) {
  // The same per-byte work as the block protocol: a checksum over everything received.
  const uint32_t crc = ZlibCrc32(req.body);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_["raw"] = req.body;
  }
  return Answer(res, 200, R"({"hash":"mock","crc32":)" + std::to_string(crc) + "}");
}

}  // namespace quarn::test
