#include "Shared.PropTags.TimeKinds.h"
