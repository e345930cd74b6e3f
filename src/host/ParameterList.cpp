/*
 * Reads, edits and writes parameter strings of Name=Value items separated by "|". Parse splits and
 * trims text into the item vector, FindItem and GetParameterItem look items up by name, and Write
 * joins them back. SetParameterItem chains Parse, a lookup or an append, and Write to change one
 * item of a buffer in place.
 */
#include "host/ParameterList.h"

#include "support/Text.h"

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

// Strips every byte up to and including the space; bytes of UTF-8 sequences are at or above 0x80
// and are never stripped.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}
bool IsControl(char c) {
    return static_cast<unsigned char>(c) < ' ';
}

template <typename Predicate> std::string_view TrimIf(std::string_view text, Predicate strip) {
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    return text;
}

// Keeps a cut from splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // Backs up over continuation bytes (10xxxxxx) so the cut ends before a lead byte; e.g.
    // maxBytes 255 with a two-byte character at bytes 254 and 255 keeps 254 bytes.
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

} // namespace

void TParameterList::Parse(std::string_view text) {
    items_.clear();
    while (true) {
        // An absent "|" gives npos, so substr takes the rest as the last item; empty text gives
        // one empty item, which is skipped for having no "=".
        const auto bar = text.find('|');
        const std::string_view item = text.substr(0, bar);
        const auto equals = item.find('=');
        if (equals != std::string_view::npos) {
            const auto name = TrimIf(item.substr(0, equals), IsBlankOrControl);
            if (!name.empty())
                Add(std::string(name), std::string(TrimIf(item.substr(equals + 1), IsBlankOrControl)));
        }
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
}

const TParameter* TParameterList::FindItem(std::string_view name) const {
    const auto wanted = TrimIf(name, IsControl);
    for (const TParameter& item : items_)
        if (SameText(TrimIf(item.Name, IsControl), wanted)) return &item;
    return nullptr;
}

TParameter* TParameterList::FindItem(std::string_view name) {
    return const_cast<TParameter*>(std::as_const(*this).FindItem(name));
}

bool TParameterList::GetParameterItem(std::string_view name, std::string& value) const {
    const TParameter* item = FindItem(name);
    if (!item) return false;
    value = CutUtf8(item->Value, kMaxValueLength);
    return true;
}

void TParameterList::Add(std::string name, std::string value) {
    items_.push_back({std::move(name), std::move(value)});
}

std::string TParameterList::Write() const {
    std::string text;
    for (const TParameter& item : items_) {
        if (&item != &items_.front()) text += '|';
        text += item.Name;
        text += '=';
        // Parse trims the blank back to empty, so an empty value survives a Write and Parse round
        // trip.
        text += item.Value.empty() ? std::string_view(" ") : std::string_view(item.Value);
    }
    return text;
}

void SetParameterItem(std::string& buffer, std::string_view name, std::string_view value) {
    TParameterList list;
    list.Parse(buffer);
    const std::string trimmed(TrimIf(value, IsBlankOrControl));
    if (TParameter* item = list.FindItem(name))
        item->Value = trimmed;
    else
        list.Add(std::string(TrimIf(name, IsBlankOrControl)), trimmed);
    // The whole buffer is rewritten from the list, so items that Parse skipped are dropped.
    buffer = list.Write();
}

} // namespace corvane
