#pragma once
// Scene lists: the drawables of a level (or of the screen composite) in one
// array kept sorted by a 30-bit layer key, so that drawing is one walk in key
// order. Layer keys are (draw layer << 16) | sub-layer slot, the slot being
// 0x8000 | (sub-draw-order + 128), or 0x80FF without a sub-draw-order.
//
// A drawable may take itself out while its list is being drawn: the entry is
// only marked then, and the next pass that walks the list alone erases it.
// Drawables added while the list is being drawn join when the last pass over
// it ends, so a pass in progress never draws an entry twice or skips one.

#include <cstdint>
#include <memory>
#include <vector>

class CDrawContext;
using CSceneView = CDrawContext;

// A drawable; it holds a weak reference to itself so that it can hand out
// shared pointers to itself.
class CScene2DObject : public std::enable_shared_from_this<CScene2DObject>
{
public:
  virtual ~CScene2DObject() = default;
  // Whether to draw it for this view.
  virtual bool IsVisible(const CSceneView& view);
  virtual void Draw(const CSceneView& view);
};

// Keys from here on (draw layer 256 and up) are never drawn.
constexpr uint32_t kSceneEndKey = 0x1000000u;
constexpr uint32_t kSceneLayerKeyMask = 0x3FFFFFFFu;

struct CScene2DEntry
{
  std::shared_ptr<CScene2DObject> m_spObject;
  uint32_t m_uKey : 30 = 0;
  // Removed while a pass walked the list; never drawn again.
  uint32_t m_uRemovePending : 1 = 0;
};

class CScene2D
{
public:
  CScene2D() = default;
  CScene2D(const CScene2D&) = delete;
  CScene2D& operator=(const CScene2D&) = delete;
  virtual ~CScene2D() = default;
  // Draws the entries with keys in [firstKey, firstKey + keyCount) of the
  // lists the views name; the base draws nothing.
  virtual void Render(CSceneView* views, int32_t viewCount, uint32_t firstKey, uint32_t keyCount);

  // After every entry whose key is not greater.
  void Insert(const std::shared_ptr<CScene2DObject>& object, uint32_t key);
  void Add(std::shared_ptr<CScene2DObject> object, uint32_t key) { Insert(object, key); }
  // Key drawOrder << 16 | 0x8000 | (subDrawOrder + 128); a sub-draw-order
  // of 0 is none and sorts as 127.
  void AddAtDrawOrder(const std::shared_ptr<CScene2DObject>& object, int32_t drawOrder, int32_t subDrawOrder);
  // Every entry of the object; whether there was one.
  bool Remove(const CScene2DObject* object);
  // Moves the object's first entry to the key, before the entries already
  // there; an object not in the list is an assertion.
  void SetLayer(const CScene2DObject* object, uint32_t key);
  // The first entry whose key is at least the key; the count when none.
  int32_t FindLayerIndex(uint32_t key) const;
  void EraseAt(int32_t index);
  // Whether an entry not marked for removal holds the object.
  bool Contains(const CScene2DObject* object) const;
  // Every entry; inside a pass they are only marked.
  void Clear();

  bool IsIterating() const { return m_iIterationCount > 0; }
  // A drawing pass starts or ends walking the list; the last to end lets
  // the drawables added meanwhile join.
  void BeginPass() { ++m_iIterationCount; }
  void EndPass();

  std::vector<CScene2DEntry> m_lEntries;
  // Drawing passes walking the list now.
  int32_t m_iIterationCount = 0;

private:
  void InsertNow(const std::shared_ptr<CScene2DObject>& object, uint32_t key);

  std::vector<CScene2DEntry> m_lAdded;
};
