// The run behind XOR: the target rewritten in place with the bytes of a key
// file at the same offsets.
#pragma once

#include "cipher/RunObserver.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace cipher {

class XorRun {
public:
    // Opens and checks in this order, stopping at the first refusal: the
    // target opens, the key file opens, they are not one file, both can be
    // measured, the key is at least as long as the target.
    XorRun(const std::string& targetPath, const std::string& keyPath);
    // Whatever is still open closes here, the target first. A front end
    // shows a refusal while the files are still held, then lets the run go.
    ~XorRun();
    XorRun(const XorRun&) = delete;
    XorRun& operator=(const XorRun&) = delete;

    // Null when the run may start, else the message that says why not.
    // Neither file has been written then.
    const char* Refusal() const { return refusal_; }

    // Rewrites the target, then closes both files. Only once, and only
    // without a refusal.
    RunEnd Walk(RunObserver& observer);

private:
    const char* Check(const std::string& targetPath, const std::string& keyPath);

    std::fstream target_;
    std::ifstream key_;
    std::int64_t targetSize_ = 0;
    const char* refusal_ = nullptr;
};

} // namespace cipher
