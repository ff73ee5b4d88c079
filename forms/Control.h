// What every windowed control has: a native peer, a place and Enabled.
#pragma once

#include "forms/FormDescription.h"
#include "forms/Object.h"
#include "forms/Property.h"

#include <memory>

namespace forms {

class TForm;
struct TNativeControl; // defined by each backend

struct TRect {
    int Left, Top, Width, Height;
    bool operator==(const TRect&) const = default;
};

class TControl : public TComponent {
    bool GetEnabled() const;
    void SetEnabled(const bool& value);

public:
    TControl(TForm& form, const TComponentDesc& desc);
    ~TControl() override;

    TProperty<TControl, bool, &TControl::GetEnabled, &TControl::SetEnabled> Enabled{this};

    // Where the control stands on the screen now, relative to the client area.
    TRect BoundsRect() const;
    const TComponentDesc& Desc() const { return desc_; }
    TNativeControl& Native() const { return *native_; }

protected:
    const TComponentDesc& desc_;
    std::unique_ptr<TNativeControl> native_;
};

} // namespace forms
