#include "cipher/NoteSlots.h"

#include "cipher/NoteHash.h"

#include <cstring>

namespace cipher {

namespace {

constexpr std::size_t SlotHeader = 12;

void Put(std::string& out, std::size_t at, std::uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
}

std::uint64_t Get(const char* in, int bytes)
{
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k)
        value |= std::uint64_t(static_cast<unsigned char>(in[k])) << (8 * k);
    return value;
}

std::optional<NoteSlot> ReadSlot(const char* slot, std::size_t have)
{
    if (have < SlotHeader + 8)
        return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(Get(slot + 8, 4));
    if (length == 0 || length > NoteSlotMost || SlotHeader + length + 8 > have ||
        Get(slot + SlotHeader + length, 8) != XXH3_64bits(slot, SlotHeader + length))
        return std::nullopt;
    return NoteSlot{Get(slot, 8), std::string(slot + SlotHeader, length)};
}

} // namespace

std::string EncodeNoteSlot(std::uint64_t number, const std::string& payload)
{
    std::string slot(SlotHeader + payload.size() + 8, '\0');
    Put(slot, 0, number, 8);
    Put(slot, 8, payload.size(), 4);
    std::memcpy(slot.data() + SlotHeader, payload.data(), payload.size());
    Put(slot, SlotHeader + payload.size(), XXH3_64bits(slot.data(), SlotHeader + payload.size()), 8);
    return slot;
}

std::optional<NoteSlot> NewestNoteSlot(const char* bytes, std::size_t have)
{
    std::optional<NoteSlot> newest;
    for (std::size_t at = 0; at < have; at += NoteSlotSize)
        if (auto slot = ReadSlot(bytes + at, have - at); slot && (!newest || slot->number > newest->number))
            newest = std::move(slot);
    return newest;
}

std::string NamedNote(const std::string& name, const std::string& note)
{
    std::string payload;
    payload.push_back(static_cast<char>(name.size() & 0xff));
    payload.push_back(static_cast<char>(name.size() >> 8));
    return payload + name + note;
}

bool NoteNamed(const std::string& payload, const std::string& name, std::string& note)
{
    if (payload.size() < 2)
        return false;
    const std::size_t length =
        static_cast<unsigned char>(payload[0]) | (std::size_t(static_cast<unsigned char>(payload[1])) << 8);
    if (payload.size() < 2 + length || payload.compare(2, length, name) != 0)
        return false;
    note = payload.substr(2 + length);
    return true;
}

bool NewestNoteNamed(const char* bytes, std::size_t have, const std::string& name, std::string& note,
                     std::uint64_t& number)
{
    const std::optional<NoteSlot> slot = NewestNoteSlot(bytes, have);
    if (!slot || !NoteNamed(slot->payload, name, note))
        return false;
    number = slot->number;
    return true;
}

} // namespace cipher
