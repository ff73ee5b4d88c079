// Answers the window's modal boxes from inside the loop each box runs, the
// way a user reading them would: Yes where the box asks, OK otherwise. The
// benchmark times a run from the confirmation to the closing box, so `seen`
// is told each box's text at the moment it is found, just before the press.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace bench {

class BoxWatcher {
public:
    explicit BoxWatcher(std::function<void(const std::string& text)> seen);
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace bench
