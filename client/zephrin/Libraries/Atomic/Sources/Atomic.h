// The class library Atomic: one header for all of it.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCollections.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicFormat.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicNumber.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicVectorBase.h"
