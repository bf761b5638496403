#pragma once
// The object-kind fingerprint that binary caches of object properties carry:
// a cache written by a program with other kinds or other property layouts is
// stale. CRC-32 (zlib's) over each kind's type name and, for every property
// row its fresh object lists, the row kind and the member's stored width.

#include <cstdint>

class CObject;

// Adds one kind to a running CRC-32 (start at 0, zlib's convention): the type
// name's bytes, then per row the row kind and the stored width, each four
// bytes least significant first.
uint32_t AddKindToFingerprint(uint32_t crc, const char* typeName, CObject& object);

// Kinds 0 to 153 in id order, each through a fresh object without a level.
// The descriptors must be initialised first (InitObjectDefs).
uint32_t ComputeObjectKindFingerprint();
