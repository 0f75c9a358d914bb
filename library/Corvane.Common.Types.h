// Enumerations shared by messages and their recipients; each value is the MAPI value it stands for.
#pragma once

#include <cstdint>

namespace Corvane {

// The kind of item a message class names.
enum TMsgType : uint8_t {
  oUnknown = 0,
  oMessage = 1,
  oAppointment = 2,
  oContact = 3,
  oDistList = 4,
  oTask = 5,
  oJournal = 6,
  oStickyNote = 7,
  oPost = 8,
};

// PR_IMPORTANCE.
enum TMsgImportance : uint8_t { miLow = 0, miNormal = 1, miHigh = 2 };

// PR_SENSITIVITY.
enum TMsgSensitivity : uint8_t { olNormal = 0, olPersonal = 1, olPrivate = 2, olConfidential = 3 };

// PR_RECIPIENT_TYPE: MAPI_TO, MAPI_CC, MAPI_BCC; rtUnspecified for any other value.
enum TMAPIRecipientType : uint8_t { rtUnspecified = 0, rtTo = 1, rtCC = 2, rtBCC = 3 };

// PR_RECIPIENT_TRACKSTATUS: a meeting attendee's response.
enum TResponseStatus : uint8_t {
  olResponseNone = 0,
  olResponseOrganized = 1,
  olResponseTentative = 2,
  olResponseAccepted = 3,
  olResponseDeclined = 4,
  olResponseNotResponded = 5,
};

// PR_ATTACH_METHOD: NO_ATTACHMENT to ATTACH_OLE.
enum TAttMethod : uint8_t {
  amNoAttachment = 0,
  amByValue = 1,
  amByReference = 2,
  amByRefResolve = 3,
  amByRefOnly = 4,
  amEmbeddedMsg = 5,
  amOLE = 6,
};

// The recipient type a stored value stands for.
constexpr TMAPIRecipientType RecipientTypeOf(int64_t AValue) {
  return AValue >= rtTo && AValue <= rtBCC ? static_cast<TMAPIRecipientType>(AValue) : rtUnspecified;
}

}  // namespace Corvane
