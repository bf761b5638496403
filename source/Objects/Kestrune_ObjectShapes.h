#pragma once
// The shape bases that most kinds derive from, with the members they carry.
// Staged: their properties, bodies and editor operations come with the
// shape bases; until then a kind built on one acts as the plain object.

#include <cstdint>
#include <vector>

#include "Objects/Kestrune_Object.h"
#include "Vantro/ValueText.h"

// A node that links join.
class CObject_NodeBase : public CObject
{
public:
  std::vector<CObject*> m_lLinks; // filled by the link kinds when they reset
};

// Kind 2 "circle": a static collision circle.
class CObject_Circle : public CObject_NodeBase
{
public:
  int32_t m_iRadius = 24;
  uint8_t m_bHard = 0;
};

class CObject_CircleBase : public CObject
{
public:
  int32_t m_iRadius = 0;
};

class CObject_Box : public CObject
{
public:
  CIntPair m_HalfSize{32, 32};
  int32_t m_iAngle = 0; // millionths of a radian
};

class CObject_TriggerAreaBase : public CObject_Box
{
};

// Half length is the half size's x, half thickness its y.
class CObject_LineBase : public CObject_Box
{
};

class CObject_PosRot : public CObject
{
public:
  int32_t m_iAngle = 0; // millionths of a radian
};

// Belongs to a parent object; stores no position of its own.
class CObject_Child : public CObject
{
public:
  int32_t m_iParentId = -1;
  CObject* m_pParent = nullptr; // resolved at reset
};
