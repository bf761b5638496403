#pragma once
// STAND-IN for the level editor until it arrives: the level being edited
// and the selection, which the sound handler's debug focus reads.

#include <cstdint>
#include <vector>

class CLevel;

class CEditSelection
{
public:
  std::vector<int32_t> m_lIds; // selected object ids
};

class CEdit
{
public:
  CLevel* m_pLevel = nullptr; // not owned
  CEditSelection m_Selection;
};
