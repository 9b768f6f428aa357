// The class library Atomic: one header for all of it.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCollections.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicFile.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicFormat.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicNumber.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicReader.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStreams.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStringBuffer.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicSystem.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicVectorBase.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicWriter.h"
