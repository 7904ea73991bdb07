/*
 * Runs the program's commands on one worker thread started in the constructor. post appends to a
 * mutex-guarded deque and wakes the worker, which takes calls in order and turns each result,
 * missing handler or exception into an answer for `deliver`.
 */
#include "command_queue.hpp"

#include <pthread.h>

#include <exception>

namespace vantrel::webview {

// m_thread is declared last, so the handler, deliver function, mutex and deque already exist when
// work() starts.
command_queue::command_queue(command_handler handler, deliver_function deliver)
    : m_handler(std::move(handler)), m_deliver(std::move(deliver)), m_thread([this] { work(); }) {}

command_queue::~command_queue() {
  stop();
}

void command_queue::post(queued_command call) {
  {
    std::lock_guard guard(m_mutex);
    m_pending.push_back(std::move(call));
  }
  m_ready.notify_one();
}

// The worker checks m_stopping only between calls, so join waits for a running command to finish;
// a second stop finds nothing pending and no joinable thread, and returns empty.
std::vector<void*> command_queue::stop() {
  std::vector<void*> unanswered;
  {
    std::lock_guard guard(m_mutex);
    m_stopping = true;
    for (auto& call : m_pending) unanswered.push_back(call.reply);
    m_pending.clear();
  }
  m_ready.notify_one();
  if (m_thread.joinable()) m_thread.join();
  return unanswered;
}

void command_queue::work() {
  pthread_setname_np(pthread_self(), "commands");
  for (;;) {
    queued_command call;
    {
      std::unique_lock lock(m_mutex);
      m_ready.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
      // Stopping wins over pending calls, but stop has already cleared them and handed back their
      // replies.
      if (m_stopping) return;
      call = std::move(m_pending.front());
      m_pending.pop_front();
    }
    command_answer answer;
    try {
      auto handled = m_handler(call.command, std::move(call.arguments));
      // A handler that returns none is answered like an unknown command; exceptions below become
      // rejections, so one failing command never ends the worker.
      answer = handled ? std::move(*handled)
                       : command_answer{.resolved = false,
                                        .text = "Command " + call.command + " not found"};
    } catch (const std::exception& e) {
      answer = {.resolved = false, .text = e.what()};
    } catch (...) {
      answer = {.resolved = false, .text = "Command " + call.command + " failed"};
    }
    m_deliver(call.reply, std::move(answer));
  }
}

}  // namespace vantrel::webview
