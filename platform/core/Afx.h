// The platform core in one include.
#pragma once

#include "platform/core/Types.h"
#include "platform/core/Object.h"
#include "platform/core/String.h"
#include "platform/core/Exception.h"
#include "platform/core/Time.h"
#include "platform/core/PtrList.h"
#include "platform/core/File.h"
#include "platform/core/Drives.h"
#include "platform/core/FileFind.h"
#include "platform/core/Runtime.h"
#include "platform/core/FileApi.h"
#include "platform/core/TempFileBeside.h"
#include "platform/core/Thread.h"
