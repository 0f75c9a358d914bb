// The properties an object keeps: each value deep-copied into memory of its own (not MAPI memory,
// so stored values never count as a client's live blocks), by property id.
#pragma once

#include "core/SimMAPI.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mapisim {

class StoredValue;

// Where a large value read from a data file stays until it is first used.
class ValueSource {
 public:
  virtual ~ValueSource() = default;
  // The value's bytes as the data file encodes them; false when they cannot be read.
  virtual bool Encoded(std::string& bytes) const = 0;
  // The value; a PT_ERROR value (MAPI_E_CORRUPT_DATA) when its bytes cannot be read.
  virtual StoredValue Load() const = 0;
};

// One owned value: the SPropValue and every piece it points to, in one block. A deferred value
// (read from a data file) is loaded from its source on first use; copies share it.
class StoredValue {
 public:
  StoredValue() = default;
  StoredValue(const StoredValue& other);
  StoredValue& operator=(const StoredValue& other);
  StoredValue(StoredValue&&) noexcept = default;
  StoredValue& operator=(StoredValue&&) noexcept = default;

  // A deep copy of `value`; MAPI_E_INVALID_TYPE or MAPI_E_INVALID_PARAMETER as MeasureValue says.
  static SCODE Make(const SPropValue& value, StoredValue& out);
  static StoredValue Error(ULONG id, SCODE error);
  static StoredValue Long(ULONG tag, LONG value);
  static StoredValue Time(ULONG tag, FILETIME value);
  static StoredValue Binary(ULONG tag, const void* bytes, size_t cb);
  static StoredValue String8(ULONG tag, std::string_view text);
  static StoredValue Unicode(ULONG tag, std::wstring_view text);
  // A PT_STRING8 or PT_UNICODE value of the `cb` bytes of text at `chars` (any alignment, no
  // terminator) in one allocation: a data file's reader makes millions of them.
  static StoredValue Text(ULONG tag, const void* chars, size_t cb);
  // What Size() answers for Text(tag, chars, cb).
  static size_t TextSize(ULONG tag, const void* chars, size_t cb);
  // A value of `tag` whose content stays in `source` until first used; `size` is its Size().
  static StoredValue Deferred(ULONG tag, std::shared_ptr<const ValueSource> source, size_t size);

  bool Empty() const { return !m_block && !m_deferred; }
  const SPropValue& Value() const { return *reinterpret_cast<const SPropValue*>(Block()); }
  ULONG Tag() const { return m_deferred ? m_deferred->tag : Value().ulPropTag; }
  // Bytes the value takes (the SPropValue and its pieces).
  size_t Size() const { return m_size; }
  // A copy held in memory only: a deferred value is read from its source now.
  StoredValue Detached() const;
  // The source of a deferred value (loaded or not); NULL for a value held in memory only.
  const ValueSource* Source() const { return m_deferred ? m_deferred->source.get() : nullptr; }

 private:
  struct Deferral {
    ULONG tag = 0;
    std::shared_ptr<const ValueSource> source;
    std::once_flag once;
    std::unique_ptr<unsigned char[]> block;  // once loaded
  };
  const unsigned char* Block() const;

  std::unique_ptr<unsigned char[]> m_block;
  std::shared_ptr<Deferral> m_deferred;
  size_t m_size = 0;
};

// True for PT_STRING8, PT_UNICODE and their multi-valued forms.
bool IsStringType(ULONG type);
// The same string type in the other width (PT_STRING8 <-> PT_UNICODE, also multi-valued).
ULONG OtherWidth(ULONG type);
// `value` (a string type) as string type `type` of the same valuedness, converted with `codePage`.
StoredValue ConvertWidth(const SPropValue& value, ULONG type, UINT codePage);
// Bytes of a string or binary value in the form it is returned (strings without the terminator);
// 0 for other types.
size_t PayloadBytes(const SPropValue& value);

// Values by property id. A PT_OBJECT property keeps its content as a PT_BINARY value under a
// PT_OBJECT tag. Copies share their values until one of them changes (copy on write), so that a
// mailbox's content can be copied for a change at the cost of its object count, not its size.
class PropBag {
 public:
  struct Entry {
    ULONG tag;  // the stored type, PT_OBJECT for an object property
    StoredValue value;
  };

  const Entry* Find(ULONG id) const;
  // The value stored under exactly `tag` (its id and type), or NULL.
  const SPropValue* ValueOf(ULONG tag) const;
  void Put(ULONG tag, StoredValue value);
  bool Erase(ULONG id);
  const std::map<ULONG, Entry>& Entries() const;
  // True when both bags hold the very same values (one is an unchanged copy of the other).
  bool SharesWith(const PropBag& other) const { return m_entries == other.m_entries; }

 private:
  using EntryMap = std::map<ULONG, Entry>;
  // The values, copied first when another bag shares them.
  EntryMap& Own();

  std::shared_ptr<EntryMap> m_entries;  // null while empty
};

}  // namespace mapisim
