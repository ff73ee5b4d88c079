#include "cipher/WidePath_win.h"

#include "cipher/Wipe.h"

#include <windows.h>

namespace cipher {

namespace {

bool IsLeadSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsTrailSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// One code point (a lone surrogate allowed) starting at `at`, which moves
// past it; nullopt for anything else than its shortest spelling.
std::optional<char32_t> Decode(std::string_view s, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (first < 0x80) {
        ++at;
        return first;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2, c = first & 0x1F, least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, c = first & 0x0F, least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, c = first & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // The caller keeps at inside s, so the subtraction cannot wrap, and a sequence cut short by
    // the end is refused before its missing bytes are read.
    if (s.size() - at < length)
        return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    // Refuses spellings that are too long, such as E0 80 AF, which gives 0x2F where three bytes
    // must reach 0x800.
    if (c < least || c > 0x10FFFF)
        return std::nullopt;
    at += length;
    return c;
}

void Encode(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::optional<std::wstring> WidePath(std::string_view narrow)
{
    std::wstring wide;
    wide.reserve(narrow.size());
    bool afterLead = false;
    for (std::size_t at = 0; at < narrow.size();) {
        const std::optional<char32_t> c = Decode(narrow, at);
        // A pair of surrogates has one spelling, the four-byte one; taking
        // the two halves as well would give one name two narrow forms.
        if (!c || *c == 0 || (afterLead && IsTrailSurrogate(*c)))
            return std::nullopt;
        // Recomputed for each code point, so a lead, a letter and then a trail is accepted as two
        // lone halves.
        afterLead = IsLeadSurrogate(*c);
        if (*c >= 0x10000) {
            // For 0x1F600 the offset is 0xF600, which gives the units D83D and DE00.
            wide += static_cast<wchar_t>(0xD800 + ((*c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(*c);
        }
    }
    return wide;
}

std::string NarrowPath(std::wstring_view wide)
{
    std::string narrow;
    narrow.reserve(wide.size());
    for (std::size_t at = 0; at < wide.size(); ++at) {
        const char32_t unit = static_cast<char16_t>(wide[at]);
        // A pair has to be joined here, since WidePath refuses it as two halves.
        if (IsLeadSurrogate(unit) && at + 1 < wide.size() && IsTrailSurrogate(static_cast<char16_t>(wide[at + 1]))) {
            Encode(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(wide[at + 1]) - 0xDC00), narrow);
            ++at;
        } else {
            Encode(unit, narrow);
        }
    }
    return narrow;
}

bool AnsiBytes(std::wstring_view wide, std::string& narrow)
{
    SecureWipe(narrow);
    if (wide.empty())
        return true;
    const int units = static_cast<int>(wide.size());
    // A UTF-8 code page takes no best-fit flag and reports no default
    // character; a lone surrogate is what it cannot hold.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* const usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), units, nullptr, 0, nullptr, usedDefaultOut);
    if (n <= 0 || usedDefault)
        return false;
    // Room for the terminator too, so that no later append moves the bytes
    // and leaves an unwiped copy behind.
    narrow.reserve(static_cast<std::size_t>(n) + 1);
    narrow.resize(static_cast<std::size_t>(n));
    const int written =
        WideCharToMultiByte(CP_ACP, flags, wide.data(), units, narrow.data(), n, nullptr, usedDefaultOut);
    // Some code pages have bytes that read back as another character than
    // the one written without the system calling it a default: only the
    // bytes that give the text back are the text's own.
    bool exact = written == n && !usedDefault;
    if (exact) {
        std::wstring back(wide.size(), L'\0');
        exact = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), n, back.data(), units) == units &&
                std::wstring_view(back) == wide;
        SecureWipe(back.data(), back.size() * sizeof(wchar_t));
    }
    if (!exact) {
        SecureWipe(narrow);
        return false;
    }
    return true;
}

} // namespace cipher
