#pragma once

// The program's commands run on one thread of their own, one at a time, in
// the order they arrive, so a long scan never stalls the window's thread.
// Only this thread calls the program's handler, so only it touches the
// program's state.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "vantrel/webview/run.hpp"

namespace vantrel::webview {

struct queued_command {
  std::string command;
  nlohmann::json arguments;
  void* reply = nullptr;  // the caller's token for the answer, handed back untouched
};

class command_queue {
 public:
  // `deliver` runs on the command thread with each answer, and must hand it
  // to the window's thread itself.
  using deliver_function = std::function<void(void* reply, command_answer)>;

  command_queue(command_handler handler, deliver_function deliver);
  command_queue(const command_queue&) = delete;
  command_queue& operator=(const command_queue&) = delete;
  ~command_queue();

  void post(queued_command call);

  // Lets the running command finish, so nothing it moves is left without its
  // record, and returns the replies of the calls that never started.
  std::vector<void*> stop();

 private:
  void work();

  command_handler m_handler;
  deliver_function m_deliver;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<queued_command> m_pending;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace vantrel::webview
