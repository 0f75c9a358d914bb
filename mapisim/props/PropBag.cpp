#include "props/PropBag.h"

#include "props/PropValues.h"
#include "core/Text.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace mapisim {
namespace {

template <class Char>
std::basic_string_view<Char> View(const Char* text) {
  return text ? std::basic_string_view<Char>(text) : std::basic_string_view<Char>();
}

// Converted copies of the strings, and an SPropValue pointing into them.
template <class Char>
StoredValue MakeStrings(ULONG tag, const std::vector<std::basic_string<Char>>& strings) {
  std::vector<Char*> pointers;
  for (const auto& s : strings) pointers.push_back(const_cast<Char*>(s.c_str()));
  SPropValue value{tag, 0, {}};
  value.Value.MVszA.cValues = static_cast<ULONG>(pointers.size());
  // Every multi-valued member has the same { count; array } layout (see PropValues.cpp).
  void* array = pointers.data();
  std::memcpy(reinterpret_cast<unsigned char*>(&value.Value) + offsetof(SLPSTRArray, lppszA), &array, sizeof array);
  StoredValue out;
  StoredValue::Make(value, out);
  return out;
}

}  // namespace

StoredValue::StoredValue(const StoredValue& other) {
  if (other.m_deferred) {
    m_deferred = other.m_deferred;
    m_size = other.m_size;
  } else if (other.m_block) {
    Make(other.Value(), *this);
  }
}

StoredValue StoredValue::Deferred(ULONG tag, std::shared_ptr<const ValueSource> source, size_t size) {
  StoredValue out;
  out.m_deferred = std::make_shared<Deferral>();
  out.m_deferred->tag = tag;
  out.m_deferred->source = std::move(source);
  out.m_size = size;
  return out;
}

StoredValue StoredValue::Detached() const {
  if (!m_deferred) return *this;
  StoredValue copy;
  Make(Value(), copy);
  return copy;
}

const unsigned char* StoredValue::Block() const {
  if (!m_deferred) return m_block.get();
  Deferral& deferral = *m_deferred;
  // One content is read by several threads at once: the first loads, the others wait.
  std::call_once(deferral.once, [&deferral] { deferral.block = std::move(deferral.source->Load().m_block); });
  return deferral.block.get();
}

StoredValue& StoredValue::operator=(const StoredValue& other) {
  if (this != &other) {
    StoredValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SCODE StoredValue::Make(const SPropValue& value, StoredValue& out) {
  size_t extra = 0;
  if (const SCODE sc = MeasureValue(value, extra); FAILED(sc)) return sc;
  const size_t size = RoundPiece(sizeof(SPropValue)) + extra;
  auto block = std::make_unique<unsigned char[]>(size);
  FlatArena arena(block.get() + RoundPiece(sizeof(SPropValue)), extra);
  if (const SCODE sc = CopyValue(value, *reinterpret_cast<SPropValue*>(block.get()), arena); FAILED(sc)) return sc;
  out.m_block = std::move(block);
  out.m_size = size;
  return S_OK;
}

StoredValue StoredValue::Error(ULONG id, SCODE error) {
  SPropValue value{PROP_TAG(PT_ERROR, id), 0, {}};
  value.Value.err = error;
  StoredValue out;
  Make(value, out);
  return out;
}

StoredValue StoredValue::Long(ULONG tag, LONG l) {
  SPropValue value{tag, 0, {}};
  value.Value.l = l;
  StoredValue out;
  Make(value, out);
  return out;
}

StoredValue StoredValue::Time(ULONG tag, FILETIME ft) {
  SPropValue value{tag, 0, {}};
  value.Value.ft = ft;
  StoredValue out;
  Make(value, out);
  return out;
}

StoredValue StoredValue::Binary(ULONG tag, const void* bytes, size_t cb) {
  SPropValue value{tag, 0, {}};
  value.Value.bin = SBinary{static_cast<ULONG>(cb), static_cast<LPBYTE>(const_cast<void*>(bytes))};
  StoredValue out;
  Make(value, out);
  return out;
}

StoredValue StoredValue::String8(ULONG tag, std::string_view text) { return Text(tag, text.data(), text.size()); }

StoredValue StoredValue::Unicode(ULONG tag, std::wstring_view text) {
  return Text(tag, text.data(), text.size() * sizeof(wchar_t));
}

StoredValue StoredValue::Text(ULONG tag, const void* chars, size_t cb) {
  const bool wide = PROP_TYPE(tag) == PT_UNICODE;
  const size_t head = RoundPiece(sizeof(SPropValue));
  StoredValue out;
  // Zeroed, so the text ends with its terminator.
  out.m_block = std::make_unique<unsigned char[]>(head + RoundPiece(cb + (wide ? sizeof(wchar_t) : 1)));
  unsigned char* text = out.m_block.get() + head;
  if (cb) std::memcpy(text, chars, cb);
  SPropValue& value = *reinterpret_cast<SPropValue*>(out.m_block.get());
  value.ulPropTag = tag;
  if (wide)
    value.Value.lpszW = reinterpret_cast<wchar_t*>(text);
  else
    value.Value.lpszA = reinterpret_cast<char*>(text);
  out.m_size = TextSize(tag, chars, cb);
  return out;
}

size_t StoredValue::TextSize(ULONG tag, const void* chars, size_t cb) {
  // As Make measures it: up to the first terminator.
  const size_t unit = PROP_TYPE(tag) == PT_UNICODE ? sizeof(wchar_t) : 1;
  const auto* bytes = static_cast<const unsigned char*>(chars);
  size_t length = 0;
  while (length + unit <= cb && (bytes[length] != 0 || (unit == 2 && bytes[length + 1] != 0))) length += unit;
  return RoundPiece(sizeof(SPropValue)) + RoundPiece(length + unit);
}

bool IsStringType(ULONG type) {
  switch (type) {
    case PT_STRING8:
    case PT_UNICODE:
    case PT_MV_STRING8:
    case PT_MV_UNICODE: return true;
    default:  // every other type is not text
      return false;
  }
}

ULONG OtherWidth(ULONG type) {
  switch (type) {
    case PT_STRING8: return PT_UNICODE;
    case PT_UNICODE: return PT_STRING8;
    case PT_MV_STRING8: return PT_MV_UNICODE;
    case PT_MV_UNICODE: return PT_MV_STRING8;
    default:  // only text has a width
      return type;
  }
}

StoredValue ConvertWidth(const SPropValue& value, ULONG type, UINT codePage) {
  const ULONG id = PROP_ID(value.ulPropTag);
  const ULONG tag = PROP_TAG(type, id);
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8:
      return type == PT_UNICODE ? StoredValue::Unicode(tag, FromCodePage(View(value.Value.lpszA), codePage))
                                : StoredValue::String8(tag, View(value.Value.lpszA));
    case PT_UNICODE:
      return type == PT_STRING8 ? StoredValue::String8(tag, ToCodePage(View(value.Value.lpszW), codePage))
                                : StoredValue::Unicode(tag, View(value.Value.lpszW));
    case PT_MV_STRING8: {
      const SLPSTRArray& from = value.Value.MVszA;
      if (type != PT_MV_UNICODE)
        return MakeStrings(tag, std::vector<std::string>(from.lppszA, from.lppszA + from.cValues));
      std::vector<std::wstring> to;
      for (ULONG i = 0; i < from.cValues; ++i) to.push_back(FromCodePage(View(from.lppszA[i]), codePage));
      return MakeStrings(tag, to);
    }
    case PT_MV_UNICODE: {
      const SWStringArray& from = value.Value.MVszW;
      if (type != PT_MV_STRING8)
        return MakeStrings(tag, std::vector<std::wstring>(from.lppszW, from.lppszW + from.cValues));
      std::vector<std::string> to;
      for (ULONG i = 0; i < from.cValues; ++i) to.push_back(ToCodePage(View(from.lppszW[i]), codePage));
      return MakeStrings(tag, to);
    }
    default:  // callers convert text only
      return StoredValue::Error(id, MAPI_E_INVALID_TYPE);
  }
}

size_t PayloadBytes(const SPropValue& value) {
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8: return std::strlen(value.Value.lpszA);
    case PT_UNICODE: return std::wcslen(value.Value.lpszW) * sizeof(wchar_t);
    case PT_BINARY: return value.Value.bin.cb;
    default:  // fixed-size and multi-valued values are never too large for GetProps
      return 0;
  }
}

const std::map<ULONG, PropBag::Entry>& PropBag::Entries() const {
  static const EntryMap& none = *new EntryMap;  // never destroyed, like all shared state
  return m_entries ? *m_entries : none;
}

PropBag::EntryMap& PropBag::Own() {
  if (!m_entries)
    m_entries = std::make_shared<EntryMap>();
  else if (m_entries.use_count() > 1)
    m_entries = std::make_shared<EntryMap>(*m_entries);
  return *m_entries;
}

const PropBag::Entry* PropBag::Find(ULONG id) const {
  if (!m_entries) return nullptr;
  const auto it = m_entries->find(id);
  return it == m_entries->end() ? nullptr : &it->second;
}

const SPropValue* PropBag::ValueOf(ULONG tag) const {
  const Entry* entry = Find(PROP_ID(tag));
  return entry && entry->value.Tag() == tag ? &entry->value.Value() : nullptr;
}

void PropBag::Put(ULONG tag, StoredValue value) { Own().insert_or_assign(PROP_ID(tag), Entry{tag, std::move(value)}); }

bool PropBag::Erase(ULONG id) { return Find(id) && Own().erase(id) != 0; }

}  // namespace mapisim
