// The Orvane UI library: windows with skinned, windowless controls built from layout files.
#pragma once

#include "orvane/OrvaneDefs.h"
#include "orvane/Charset.h"
#include "orvane/DelegateBase.h"
#include "orvane/TimerSource.h"
#include "orvane/RenderDC.h"
#include "orvane/ControlUI.h"
#include "orvane/ContainerUI.h"
#include "orvane/LabelUI.h"
#include "orvane/ButtonUI.h"
#include "orvane/EditUI.h"
#include "orvane/WebViewUI.h"
#include "orvane/WindowUI.h"
#include "orvane/UIEngine.h"
