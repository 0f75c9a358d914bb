#!/usr/bin/env python3
"""Generates the property catalogs (shared/Shared.PropTags.Catalog.h/.cpp) from the TSV data in
shared/data/property-catalogs (see PROVENANCE.md there).

    python3 scripts/gen_proptags.py

Python 3 standard library only. The output is committed; run this again after changing the data.
"""
import csv
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "shared" / "data" / "property-catalogs"
OUT_H = ROOT / "shared" / "Shared.PropTags.Catalog.h"
OUT_CPP = ROOT / "shared" / "Shared.PropTags.Catalog.cpp"

# PidLidCategories: the Office MAPI reference gives LID 0x2328; the library uses that one.
LID_FIXES = {"PidLidCategories": 0x2328}

# The older MS-OXPROPS edition listed these without an area: they sort with the further entries,
# which also makes PidTagHtml name the shared id 0x1013 before PidTagBodyHtml.
WITHOUT_AREA = {"PidTagBodyHtml", "PidLidYearInterval"}

# The named catalog's groups, in catalog order.
NAMED_GROUPS = [
    "PS_PUBLIC_STRINGS", "PSETID_UnifiedMessaging", "PSETID_Messaging", "PSETID_Report",
    "PSETID_Sharing", "PSETID_CalendarAssistant", "PSETID_Task", "PSETID_Remote", "PSETID_PostRss",
    "PSETID_Log", "PSETID_Common", "PSETID_Address", "PSETID_Appointment", "PSETID_Meeting",
    "PSETID_Note", "PS_INTERNET_HEADERS",
]

# Rows that lead (or close) their group.
GROUP_FRONT = {
    "PS_PUBLIC_STRINGS": ["PidNameKeywords", "PidLidCategories"],
    "PSETID_Common": ["PidLidPrivate", "PidLidCommonStart"],
    "PSETID_Address": ["PidLidFileUnder"],
    "PSETID_Meeting": ["PidLidAttendeeCriticalChange"],
}
GROUP_LAST = {"PS_INTERNET_HEADERS": "PidNameXVoiceMessageSenderName"}

# Added by hand: published in MS-OXPROPS after the copies the data was taken from.
EXTRA_NAMED = [
    {"canonical_name": "PidNameXUnsent", "property_set_name": "PS_INTERNET_HEADERS",
     "kind": "MNID_STRING", "lid": "", "string_name": "X-Unsent", "type_hex": "0x001F"},
]

# Ordinal names that do not follow the rule.
NID_EXCEPTIONS = {"PidNameKeywords": "Keywords", "PidLidPropertyDefinitionStream": "UserProperties"}

# The lists of known named properties: (list value, set, ordinal enumeration, value prefix).
KNOWN_LISTS = [
    ("kplCommon", "PSETID_Common", "TCommonPropOrd", "ncm"),
    ("kplPublicStrings", "PS_PUBLIC_STRINGS", "TPublicStringsPropOrd", "nps"),
    ("kplTask", "PSETID_Task", "TTaskPropOrd", "ntk"),
    ("kplAddress", "PSETID_Address", "TAddressPropOrd", "nad"),
    ("kplAppointment", "PSETID_Appointment", "TAppointmentPropOrd", "nap"),
    ("kplMeeting", "PSETID_Meeting", "TMeetingPropOrd", "nmt"),
    ("kplNote", "PSETID_Note", "TNotePropOrd", "nnt"),
    ("kplLog", "PSETID_Log", "TLogPropOrd", "nlg"),
]

# Shared ids whose first entry names them.
FIRST_NAMES = {0x1013: "PidTagHtml", 0x0E08: "PidTagMessageSize", 0x0FFF: "PidTagEntryId",
               0x3701: "PidTagAttachDataBinary", 0x3FE0: "PidTagAccessControlListData"}


def read_tsv(name):
    with open(DATA / name, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def fail(message):
    sys.exit(f"gen_proptags: {message}")


def wstr(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        elif ord(ch) <= 0xFFFF:
            out.append(f"\\u{ord(ch):04X}")
        else:
            fail(f"character outside the BMP in {text!r}")
    return 'L"' + "".join(out) + '"'


def set_ident(name):
    if name.startswith("PSETID_"):
        return "psi" + name[len("PSETID_"):]
    if name.startswith("PS_"):
        return "psi" + "".join(w.capitalize() for w in name[3:].split("_"))
    return "psi" + name


def guid_init(text):
    m = re.fullmatch(r"\{([0-9A-F]{8})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{12})\}", text)
    if not m:
        fail(f"bad GUID {text}")
    d4 = m.group(4) + m.group(5)
    tail = ", ".join(f"0x{d4[i:i + 2]}" for i in range(0, 16, 2))
    return f"{{0x{m.group(1)}, 0x{m.group(2)}, 0x{m.group(3)}, {{{tail}}}}}"


def load_sets():
    sets = read_tsv("sets.tsv")
    for i, s in enumerate(sets):
        if int(s["index"]) != i:
            fail("sets.tsv is not in index order")
    return sets


def build_tag_catalog(set_index):
    rows = read_tsv("tag_catalog.tsv")
    dropped = [r["canonical_name"] for r in rows if not r["id"]]
    rows = [r for r in rows if r["id"]]
    for r in rows:
        if r["canonical_name"] in LID_FIXES:
            r["id"] = f"0x{LID_FIXES[r['canonical_name']]:04X}"
        if r["canonical_name"] in WITHOUT_AREA:
            r["group"] = "other-tagged" if r["canonical_name"].startswith("PidTag") else "other-named"
    by_area = sorted((r for r in rows if r["group"] == "oxprops-by-area"),
                     key=lambda r: (int(r["area_index"]), r["display_name"].lower()))
    tagged = sorted((r for r in rows if r["group"] == "other-tagged"), key=lambda r: r["display_name"].lower())
    named = sorted((r for r in rows if r["group"] == "other-named"), key=lambda r: r["display_name"].lower())
    catalog = by_area + tagged + named
    for r in catalog:
        if r["property_set"] not in set_index:
            fail(f"{r['canonical_name']}: unknown property set {r['property_set']}")
    first = {}
    for r in catalog:
        if r["canonical_name"].startswith("PidTag"):
            first.setdefault(int(r["id"], 16), r["canonical_name"])
    for pid, name in FIRST_NAMES.items():
        if first.get(pid) != name:
            fail(f"id 0x{pid:04X} is named {first.get(pid)}, not {name}")
    return catalog, dropped


def nid_suffix(canonical):
    if canonical in NID_EXCEPTIONS:
        return NID_EXCEPTIONS[canonical]
    if canonical.startswith("PidLid"):
        return canonical[len("PidLid"):]
    if canonical.startswith("Pid"):
        return canonical[len("Pid"):]
    fail(f"unexpected canonical name {canonical}")


def build_named_catalog():
    rows = read_tsv("named.tsv") + EXTRA_NAMED
    dropped_untyped, dropped_twins = [], []
    groups = {g: [] for g in NAMED_GROUPS}
    seen = set()
    for r in rows:
        group = groups.get(r["property_set_name"])
        if group is None:
            continue
        if r["canonical_name"] in LID_FIXES:
            r["lid"] = f"0x{LID_FIXES[r['canonical_name']]:04X}"
        if not r["type_hex"]:
            dropped_untyped.append(r["canonical_name"])
            continue
        key = (r["property_set_name"], r["kind"], r["lid"] if r["kind"] == "MNID_ID" else r["string_name"])
        if key in seen and r.get("in_oxprops") != "yes":
            dropped_twins.append(r["canonical_name"])
            continue
        seen.add(key)
        group.append(r)
    for name, front in GROUP_FRONT.items():
        lead = [next(r for r in groups[name] if r["canonical_name"] == c) for c in front]
        groups[name] = lead + [r for r in groups[name] if r not in lead]
    for name, last in GROUP_LAST.items():
        tail = next(r for r in groups[name] if r["canonical_name"] == last)
        groups[name] = [r for r in groups[name] if r is not tail] + [tail]
    catalog = []
    for gi, name in enumerate(NAMED_GROUPS):
        for r in groups[name]:
            suffix = nid_suffix(r["canonical_name"])
            lid_prefix = "Lid" if name == "PSETID_Meeting" and r["canonical_name"].startswith("PidLid") else ""
            r["group_index"] = gi
            r["suffix"] = suffix
            r["nid"] = "nid" + lid_prefix + suffix
            catalog.append(r)
    idents = [r["nid"] for r in catalog]
    for ident in idents:
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", ident):
            fail(f"bad ordinal name {ident}")
    if len(set(idents)) != len(idents):
        fail("duplicate ordinal names")
    return catalog, groups, dropped_untyped, dropped_twins


HEADER = """\
// Generated by scripts/gen_proptags.py from shared/data/property-catalogs/{{areas,sets,tag_catalog,named}}.tsv
// (MS-OXPROPS and the Office MAPI canonical-property reference). Do not edit: change the data or the script.
//
// The constant catalogs of known properties: the property sets, the MS-OXPROPS areas, the tag
// catalog (tagged and numeric-id named properties) and the catalog of known named properties with
// its per-set lists. Lookups over them are in Shared.PropTags.Lookup.
#pragma once

#include <guiddef.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace Shared {{

// The property-set list, indexed by TPropSetIndex.
enum TPropSetIndex : uint16_t {{
{set_enum}
}};

struct TPropSetInfo {{
  GUID Guid;
  const wchar_t* Name;
  const wchar_t* Description;
}};

// An MS-OXPROPS area; Index is its position in PropAreas().
struct TPropArea {{
  uint16_t Index;
  const wchar_t* Name;
}};

// A documented property: PidTag entries carry their property id, PidLid entries their LID.
struct TPropTagInfo {{
  const wchar_t* DisplayName;
  const wchar_t* AreaText;
  uint16_t Area;
  TPropSetIndex PropSet;
  const wchar_t* AlternateNames;
  const wchar_t* Description;
  uint16_t Id;
  const wchar_t* Canonical;
}};

// The name kinds of MAPINAMEID (MNID_ID, MNID_STRING).
enum TNameKind : uint32_t {{ nkId = 0, nkString = 1 }};

// Laid out as MAPINAMEID, so that a catalog row can be handed to GetIDsFromNames as it is.
struct TMAPINameId {{
  const GUID* lpguid;
  TNameKind ulKind;
  union {{
    int32_t lID;
    const wchar_t* lpwstrName;
  }} Kind;
}};
static_assert(sizeof(TMAPINameId) == 24 && offsetof(TMAPINameId, ulKind) == 8 && offsetof(TMAPINameId, Kind) == 16);

// The known named properties, in catalog order.
enum TMAPINamedPropOrd : uint16_t {{
{nid_enum}
  nidNamedPropMax = {nid_max}
}};

// A known named property. Group is the position of its set in NamedPropGroups().
struct TNamedPropInfo {{
  uint16_t Ordinal;
  uint16_t Group;
  const wchar_t* Canonical;
  uint16_t PropType;
  TMAPINameId NameId;
}};

// One property set's run of the named catalog.
struct TNamedPropGroup {{
  TPropSetIndex PropSet;
  uint16_t First;
  uint16_t Count;
}};

// The per-set lists of known named properties; each is its set's group of the named catalog.
enum TKnownPropList : uint8_t {{
{list_enum}
}};

{list_ords}
std::span<const TPropSetInfo> PropSets();
std::span<const TPropArea> PropAreas();
std::span<const TPropTagInfo> PropTagCatalog();
std::span<const TNamedPropInfo> NamedPropCatalog();
std::span<const TNamedPropGroup> NamedPropGroups();

}}  // namespace Shared
"""

SOURCE = """\
// Generated by scripts/gen_proptags.py from shared/data/property-catalogs/{{areas,sets,tag_catalog,named}}.tsv
// (MS-OXPROPS and the Office MAPI canonical-property reference). Do not edit: change the data or the script.
#include "Shared.PropTags.Catalog.h"

namespace Shared {{

namespace {{

constexpr TPropSetInfo kPropSets[] = {{
{sets}
}};

constexpr TPropArea kAreas[] = {{
{areas}
}};

// {tag_count} entries: {by_area} grouped by area, then {tagged} further tagged and {further_named} further named ones.
constexpr TPropTagInfo kTags[] = {{
{tags}
}};

constexpr const GUID* Set(TPropSetIndex AIndex) {{ return &kPropSets[AIndex].Guid; }}

constexpr TNamedPropInfo kNamed[] = {{
{named}
}};
static_assert(std::size(kNamed) == nidNamedPropMax);

constexpr TNamedPropGroup kGroups[] = {{
{groups}
}};

}}  // namespace

std::span<const TPropSetInfo> PropSets() {{ return kPropSets; }}
std::span<const TPropArea> PropAreas() {{ return kAreas; }}
std::span<const TPropTagInfo> PropTagCatalog() {{ return kTags; }}
std::span<const TNamedPropInfo> NamedPropCatalog() {{ return kNamed; }}
std::span<const TNamedPropGroup> NamedPropGroups() {{ return kGroups; }}

}}  // namespace Shared
"""


def main():
    sets = load_sets()
    set_index = {s["name"]: i for i, s in enumerate(sets)}
    areas = read_tsv("areas.tsv")
    tags, dropped_tags = build_tag_catalog(set_index)
    named, groups, dropped_untyped, dropped_twins = build_named_catalog()

    set_enum = "\n".join(f"  {set_ident(s['name'])} = {i}," for i, s in enumerate(sets))
    nid_enum = "\n".join(f"  {r['nid']} = {i}," for i, r in enumerate(named))
    list_enum = "\n".join(f"  {value}," for value, *_ in KNOWN_LISTS)
    list_ords = []
    for value, set_name, type_name, prefix in KNOWN_LISTS:
        members = [f"  {prefix}{r['suffix']} = {i}," for i, r in enumerate(groups[set_name])]
        list_ords.append(f"// {value}: {set_name}.\nenum {type_name} : uint16_t {{\n" + "\n".join(members)
                         + f"\n  {prefix}Max = {len(groups[set_name])}\n}};\n")
    OUT_H.write_text(HEADER.format(set_enum=set_enum, nid_enum=nid_enum, nid_max=len(named),
                                   list_enum=list_enum, list_ords="\n".join(list_ords)),
                     encoding="utf-8", newline="\n")

    set_rows = "\n".join(f"  {{{guid_init(s['guid'])}, {wstr(s['name'])}, {wstr(s['description'])}}},"
                         for s in sets)
    area_rows = "\n".join(f"  {{{int(a['index'])}, {wstr(a['area_text'])}}}," for a in areas)
    tag_rows = "\n".join(
        f"  {{{wstr(r['display_name'])}, {wstr(r['area_text'])}, {int(r['area_index'])}, "
        f"{set_ident(r['property_set'])}, {wstr(r['alternate_names'])}, {wstr(r['description'])}, "
        f"{r['id']}, {wstr(r['canonical_name'])}}},"
        for r in tags)
    named_rows = []
    for r in named:
        set_ref = f"Set({set_ident(r['property_set_name'])})"
        if r["kind"] == "MNID_ID":
            name_id = f"{{{set_ref}, nkId, {{.lID = {r['lid']}}}}}"
        else:
            name_id = f"{{{set_ref}, nkString, {{.lpwstrName = {wstr(r['string_name'])}}}}}"
        named_rows.append(f"  {{{r['nid']}, {r['group_index']}, {wstr(r['canonical_name'])}, {r['type_hex']}, {name_id}}},")
    group_rows, first = [], 0
    for name in NAMED_GROUPS:
        group_rows.append(f"  {{{set_ident(name)}, {first}, {len(groups[name])}}},")
        first += len(groups[name])
    count = lambda g: sum(1 for r in tags if r["group"] == g)
    OUT_CPP.write_text(SOURCE.format(sets=set_rows, areas=area_rows, tags=tag_rows, named="\n".join(named_rows),
                                     groups="\n".join(group_rows), tag_count=len(tags),
                                     by_area=count("oxprops-by-area"), tagged=count("other-tagged"),
                                     further_named=count("other-named")),
                       encoding="utf-8", newline="\n")

    print(f"tag catalog: {len(tags)} entries; left out without an id: {', '.join(dropped_tags) or '-'}")
    print(f"named catalog: {len(named)} entries; "
          + ", ".join(f"{n} {len(groups[n])}" for n in NAMED_GROUPS))
    print(f"left out without a type: {len(dropped_untyped)}; undocumented second names: "
          f"{', '.join(dropped_twins) or '-'}")


if __name__ == "__main__":
    main()
