#ifndef HTTPCLIENT_IMPLEMENT_INIT_ASYNCREQUESTREGISTRY_H_
#define HTTPCLIENT_IMPLEMENT_INIT_ASYNCREQUESTREGISTRY_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/engine/CurlHandle.h"
#include "HttpClient/implement/helpers/Event.h"

class CompletionQueue;

// One asynchronous request, configured on the caller's thread and handed to AddTask.
struct AsyncRequest {
  CurlHandle handle;
  std::string url;
  HttpTaskCode kind;              // 10 to 17, reported whatever the outcome
  HttpResponseInfoTag* response;  // the caller's; not owned; may be null
  HttpCallback callback;          // may be empty
};

// The asynchronous requests in flight, by id, with the reap thread that frees the ids of
// finished ones (about every 10 ms). A request's transfer runs on the transfer engine's
// thread; when it ends, its status is read into the response, its handle is released and its
// completion is queued on `completions`.
//
// Start, StopAccepting and Stop are serialised by the owner (HttpInitImpl). Locks: taskMutex_,
// then flightMutex_ (innermost); the completion queue's lock is never taken under either.
class AsyncRequestRegistry {
 public:
  // `completions` must outlive the registry.
  explicit AsyncRequestRegistry(CompletionQueue& completions) : completions_(completions) {}
  // Waits for every request, as Stop does.
  ~AsyncRequestRegistry();
  AsyncRequestRegistry(const AsyncRequestRegistry&) = delete;
  AsyncRequestRegistry& operator=(const AsyncRequestRegistry&) = delete;

  // Accepts requests and starts the reap thread; nothing when it runs already.
  void Start();
  // Refuses requests from now on and wakes the reap thread to end.
  void StopAccepting();
  // StopAccepting, then joins the reap thread, which waits for every registered request
  // first, and waits until no completion of a request is still running (a joined request's
  // may be).
  void Stop();

  // Registers an asynchronous request under the lowest free id and hands its transfer to
  // the transfer engine. -1 when requests are not accepted, when all kIdCount ids are taken
  // or when the engine no longer takes transfers; the request (and its handle) is then
  // released unrun.
  int32_t AddTask(AsyncRequest request);
  // Waits until request `id` has finished its transfer and queued its completion (the
  // callback may still be pending). Returns at once when `id` is not registered: never
  // issued, already joined, or already reaped.
  void Join(int32_t id);
  // Requests registered and not yet joined or reaped.
  size_t TaskCount();

  // Capacity figure for request ids; the bitmap has kMaxTasks / 32 words, so there are
  // kIdCount ids (0 to kIdCount - 1), not kMaxTasks.
  static constexpr uint32_t kMaxTasks = 5000;
  static constexpr uint32_t kIdWords = kMaxTasks / 32;
  static constexpr int32_t kIdCount = static_cast<int32_t>(kIdWords * 32);

 private:
  void ReapLoop();
  void WaitAllTasks();
  // Ends one request's stay in flight (see inFlight_).
  void LeaveFlight();

  CompletionQueue& completions_;
  std::thread reapThread_;  // started by Start, joined by Stop

  std::mutex taskMutex_;
  std::condition_variable taskCond_;
  // Whether AddTask accepts requests: set by Start, cleared by StopAccepting, so that no
  // request registers after the reap thread's final wait.
  bool acceptingTasks_ = false;  // guarded by taskMutex_
  bool reaping_ = false;         // guarded by taskMutex_; the reap loop goes on while set
  std::array<uint32_t, kIdWords> idBitmap_{};  // guarded by taskMutex_
  // Each request's "finished" event (manual: it stays signalled).
  std::map<int32_t, std::shared_ptr<Event>> tasks_;  // guarded by taskMutex_

  // Requests whose completion has not finished running, registered or not (Join takes them
  // out of tasks_); Stop waits for none to be left, since each completion uses this
  // registry and the queue. Innermost lock.
  std::mutex flightMutex_;
  std::condition_variable flightCond_;
  size_t inFlight_ = 0;  // guarded by flightMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_INIT_ASYNCREQUESTREGISTRY_H_
