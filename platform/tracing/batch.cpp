#include <absl/time/clock.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/tracing/sdk.h"

namespace platform::tracing {

struct BatchSpanProcessor::State {
  std::shared_ptr<SpanExporter> exporter;
  Options options;
  std::mutex mu;
  std::condition_variable wake;  // for the worker
  std::condition_variable done;  // for flush and shutdown waiters
  std::deque<SpanData> queue;    // guarded by mu
  bool stopping = false;         // guarded by mu: no span is taken any more
  bool exited = false;           // guarded by mu: the worker has ended
  uint64_t flushRequested = 0;   // guarded by mu
  uint64_t flushCompleted = 0;   // guarded by mu
  // The context of the latest flush or shutdown; its end bounds the exports it asked for.
  RequestContext flushCtx = RequestContext::background();  // guarded by mu
  std::atomic<uint64_t> dropped{0};
  std::thread worker;

  void report(const Error& e) const {
    if (options.onError) {
      options.onError(e);
    } else {
      std::cerr << e.text() << std::endl;
    }
  }

  void exportBatch(const RequestContext& ctx, std::vector<SpanData> batch) {
    const RequestContext exportCtx = ctx.withTimeout(options.exportTimeout);
    if (exportCtx.done()) {
      dropped += batch.size();
      return;
    }
    Error e;
    try {
      e = exporter->exportSpans(exportCtx, batch);
    } catch (const std::exception& ex) {
      e = errors::make(std::string("span export failed: ") + ex.what());
    } catch (...) {
      e = errors::make("span export failed");
    }
    if (e) report(e);
  }

  void run() {
    std::unique_lock lock(mu);
    const size_t batchSize = std::max<size_t>(1, options.maxExportBatchSize);
    const auto delay = absl::ToChronoMilliseconds(
        std::clamp(options.scheduleDelay, absl::Milliseconds(1), absl::Hours(1000)));
    auto nextExport = std::chrono::steady_clock::now() + delay;
    for (;;) {
      wake.wait_until(lock, nextExport, [&] {
        return stopping || flushRequested != flushCompleted || queue.size() >= batchSize;
      });
      const bool flushing = stopping || flushRequested != flushCompleted;
      const uint64_t target = flushRequested;
      const RequestContext ctx = flushing ? flushCtx : RequestContext::background();
      // One batch on schedule; while full batches wait, more; on a flush, everything.
      do {
        if (queue.empty()) break;
        if (flushing && ctx.done()) {
          dropped += queue.size();
          queue.clear();
          break;
        }
        const size_t n = std::min(batchSize, queue.size());
        std::vector<SpanData> batch;
        batch.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          batch.push_back(std::move(queue.front()));
          queue.pop_front();
        }
        lock.unlock();
        exportBatch(ctx, std::move(batch));
        lock.lock();
      } while (flushing || queue.size() >= batchSize);
      nextExport = std::chrono::steady_clock::now() + delay;
      if (flushing) {
        flushCompleted = target;
        done.notify_all();
      }
      if (stopping && queue.empty()) break;
    }
    exited = true;
    done.notify_all();
  }

  // Waits until `until` holds or ctx is done; true when `until` holds.
  template <class Pred>
  bool waitFor(const RequestContext& ctx, Pred until) {
    auto ctxDone = std::make_shared<bool>(false);
    auto handle = ctx.onDone([this, ctxDone] {
      std::lock_guard lock(mu);
      *ctxDone = true;
      done.notify_all();
    });
    std::unique_lock lock(mu);
    done.wait(lock, [&] { return until() || *ctxDone; });
    return until();
  }
};

BatchSpanProcessor::BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter)
    : BatchSpanProcessor(std::move(exporter), Options{}) {}

BatchSpanProcessor::BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter, Options options)
    : state_(std::make_shared<State>()) {
  state_->exporter = std::move(exporter);
  state_->options = std::move(options);
  state_->worker = std::thread([s = state_] { s->run(); });
}

BatchSpanProcessor::~BatchSpanProcessor() {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->stopping) {
      auto cancelled = RequestContext::background().withCancel();
      cancelled.cancel();
      state_->stopping = true;
      state_->flushCtx = cancelled;
      ++state_->flushRequested;
    }
  }
  state_->wake.notify_all();
  if (state_->worker.joinable()) state_->worker.join();
}

void BatchSpanProcessor::onEnd(SpanData span) {
  std::lock_guard lock(state_->mu);
  if (state_->stopping || state_->queue.size() >= state_->options.maxQueueSize) {
    ++state_->dropped;
    return;
  }
  state_->queue.push_back(std::move(span));
  if (state_->queue.size() >= state_->options.maxExportBatchSize) state_->wake.notify_one();
}

Error BatchSpanProcessor::forceFlush(const RequestContext& ctx) {
  uint64_t mine;
  {
    std::lock_guard lock(state_->mu);
    if (state_->exited) return {};
    mine = ++state_->flushRequested;
    state_->flushCtx = ctx;
  }
  state_->wake.notify_all();
  State* s = state_.get();
  if (s->waitFor(ctx, [s, mine] { return s->flushCompleted >= mine || s->exited; })) return {};
  return ctx.err();
}

Error BatchSpanProcessor::shutdown(const RequestContext& ctx) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) return {};
    state_->stopping = true;
    state_->flushCtx = ctx;
    ++state_->flushRequested;
  }
  state_->wake.notify_all();
  State* s = state_.get();
  const bool finished = s->waitFor(ctx, [s] { return s->exited; });
  Error waited;
  if (finished) {
    state_->worker.join();
  } else {
    // The worker's export is bounded by ctx too; it ends by itself and keeps the state alive.
    state_->worker.detach();
    waited = ctx.err();
  }
  Error closed = state_->exporter->shutdown(ctx);
  return waited ? waited : closed;
}

uint64_t BatchSpanProcessor::droppedSpans() const { return state_->dropped.load(); }

}  // namespace platform::tracing
