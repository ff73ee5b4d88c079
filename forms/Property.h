// A field-like property: reading calls the getter, assigning calls the setter,
// so window code reads `ProgressBar1->Position = done;` on every backend.
#pragma once

namespace forms {

template <class C, class T, T (C::*Get)() const, void (C::*Set)(const T&)>
class TProperty {
public:
    explicit TProperty(C* owner)
        : owner_(owner)
    {
    }
    TProperty(const TProperty&) = delete;
    TProperty& operator=(const TProperty&) = delete;

    operator T() const { return (owner_->*Get)(); }
    T operator()() const { return (owner_->*Get)(); }
    TProperty& operator=(const T& value)
    {
        (owner_->*Set)(value);
        return *this;
    }

private:
    C* owner_;
};

} // namespace forms
