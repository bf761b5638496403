#pragma once
// STAND-IN for the scene lists of world rendering (subsystem 5 replaces it):
// a list of shared drawables ordered by a 30-bit layer key.

#include <cstdint>
#include <memory>
#include <vector>

class CDrawContext;

// A drawable of a scene; it holds a weak reference to itself so that it can
// hand out shared pointers to itself.
class CScene2DObject : public std::enable_shared_from_this<CScene2DObject>
{
public:
  virtual ~CScene2DObject() = default;
  virtual bool IsVisible(const CDrawContext& context) = 0;
  virtual void Draw(const CDrawContext& context) = 0;
};

class CScene2D
{
public:
  struct CEntry
  {
    std::shared_ptr<CScene2DObject> m_spObject;
    int32_t m_iKey;
  };

  // Inserts after the last entry whose key is not greater.
  void Add(const std::shared_ptr<CScene2DObject>& object, int32_t key);
  // Whether it was there.
  bool Remove(const CScene2DObject* object);
  bool Contains(const CScene2DObject* object) const;
  void Clear() { m_lEntries.clear(); }

  std::vector<CEntry> m_lEntries;
};
