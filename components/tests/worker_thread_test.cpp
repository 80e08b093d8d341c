/*
 * Checks that a TWorkerThread subclass sees fields set between construction and Resume(), runs
 * Execute() on a thread other than the test's, and is deleted afterwards even when Execute()
 * throws. Promises handed into the probe carry each of these results back to the test thread.
 */
#include "components/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace qv {
namespace {

class ProbeThread : public TWorkerThread {
 public:
  ProbeThread(std::promise<std::thread::id> ran, std::promise<void> freed, bool throws)
      : ran_(std::move(ran)), freed_(std::move(freed)), throws_(throws) {}
  // Fulfilling this promise is how the test learns that the object deleted itself.
  ~ProbeThread() override { freed_.set_value(); }

  int value = 0;  // filled between construction and Resume()

 protected:
  void Execute() override {
    // A null id means the field was still unfilled when the thread ran, so one promise carries
    // both the field check and the thread check.
    ran_.set_value(value == 42 ? std::this_thread::get_id() : std::thread::id{});
    if (throws_) throw std::runtime_error("boom");
  }

 private:
  std::promise<std::thread::id> ran_;
  std::promise<void> freed_;
  bool throws_;
};

TEST(WorkerThreadTest, RunsFilledValuesOnItsOwnThreadAndFreesItself) {
  for (bool throws : {false, true}) {
    std::promise<std::thread::id> ran;
    std::promise<void> freed;
    auto ran_future = ran.get_future();
    auto freed_future = freed.get_future();
    auto* t = new ProbeThread(std::move(ran), std::move(freed), throws);
    t->value = 42;
    // Once Resume() succeeds the thread owns t, and the test touches it no more.
    ASSERT_TRUE(t->Resume());
    ASSERT_EQ(ran_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto id = ran_future.get();
    EXPECT_NE(id, std::thread::id{}) << "Execute saw the field unfilled";
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(freed_future.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << (throws ? "a throwing body must still free the thread" : "thread not freed");
  }
}

}  // namespace
}  // namespace qv
