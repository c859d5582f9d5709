// The Media Foundation subset the shims use, all of it: the headers it is
// split into stand for the SDK headers of the same names. New code includes
// the header of what it uses.
#pragma once

#include "platform/codecapi.h"
#include "platform/mfapi.h"
#include "platform/mferror.h"
#include "platform/mfobjects.h"
#include "platform/mftransform.h"
#include "platform/mmreg.h"
#include "platform/strmif.h"
