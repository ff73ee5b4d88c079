// The roots of the layer's class tree.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace forms {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner)
        : owner_(owner)
    {
    }
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    std::string Name;

private:
    TComponent* owner_;
};

// The one exception family of the layer; the program's own code raises none.
class Exception : public std::exception {
public:
    explicit Exception(std::string message)
        : Message(std::move(message))
    {
    }
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

} // namespace forms
