#include "props/NamedProps.h"

namespace mapisim {
namespace {

std::wstring GuidKey(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring Folded(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace

bool NameFromMapi(const MAPINAMEID& mapi, PropName& out) {
  if (!mapi.lpguid) return false;
  switch (mapi.ulKind) {
    case MNID_ID: out = PropName{*mapi.lpguid, MNID_ID, mapi.Kind.lID, {}}; return true;
    case MNID_STRING:
      if (!mapi.Kind.lpwstrName) return false;
      out = PropName{*mapi.lpguid, MNID_STRING, 0, mapi.Kind.lpwstrName};
      return true;
    default: return false;
  }
}

NameMap::Key NameMap::KeyOf(const PropName& name) {
  const bool ignoreCase = name.kind == MNID_STRING && IsEqualGUID(name.guid, kPS_INTERNET_HEADERS);
  return Key{GuidKey(name.guid), name.kind, name.kind == MNID_ID ? name.id : 0,
             ignoreCase ? Folded(name.name) : name.name};
}

std::optional<ULONG> NameMap::Find(const PropName& name) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_ids.find(KeyOf(name));
  if (it == m_ids.end()) return std::nullopt;
  return it->second;
}

std::optional<ULONG> NameMap::FindOrCreate(const PropName& name) {
  std::lock_guard lock(m_mutex);
  Key key = KeyOf(name);
  if (const auto it = m_ids.find(key); it != m_ids.end()) return it->second;
  const ULONG id = kFirstNamedId + static_cast<ULONG>(m_names.size());
  if (id > kLastNamedId) return std::nullopt;
  m_ids.emplace(std::move(key), id);
  m_names.push_back(name);
  return id;
}

std::optional<PropName> NameMap::NameOf(ULONG id) const {
  std::lock_guard lock(m_mutex);
  if (id < kFirstNamedId || id - kFirstNamedId >= m_names.size()) return std::nullopt;
  return m_names[id - kFirstNamedId];
}

std::vector<std::pair<ULONG, PropName>> NameMap::All() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::pair<ULONG, PropName>> all;
  all.reserve(m_names.size());
  for (size_t i = 0; i < m_names.size(); ++i) all.emplace_back(kFirstNamedId + static_cast<ULONG>(i), m_names[i]);
  return all;
}

}  // namespace mapisim
