#pragma once
// STAND-IN for the scene lists of world rendering (subsystem 5 replaces it):
// a list of shared drawables ordered by a 30-bit layer key, drawn in that
// order. Not done yet: the scene's culling structures, its draw batching and
// the meaning of the draw operation's flag and two words, which are passed
// through unread.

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

// Layer keys have 30 bits: (draw layer << 16) | sub-order.
constexpr int32_t kSceneLayerKeyMask = 0x3FFFFFFF;

class CScene2D
{
public:
  struct CEntry
  {
    std::shared_ptr<CScene2DObject> m_spObject;
    int32_t m_iKey;
    // Removed while the scene was being drawn; gone once the drawing ends.
    bool m_bRemoved = false;
  };

  // Inserts after the last entry whose key is not greater. While the scene
  // is being drawn the entry joins when the drawing ends, so the walk in
  // progress neither draws it nor skips another.
  void Add(const std::shared_ptr<CScene2DObject>& object, int32_t key);
  void Insert(const std::shared_ptr<CScene2DObject>& object, int32_t key) { Add(object, key); }
  // Whether it was there. While the scene is being drawn the entry is only
  // marked (and kept alive) until the drawing ends.
  bool Remove(const CScene2DObject* object);
  // Moves a drawable already in the scene to another key, after the entries
  // already there; false when it is not in the scene.
  bool SetLayer(const CScene2DObject* object, int32_t key);
  bool Contains(const CScene2DObject* object) const;
  // Entries and the iteration counter; not while the scene is drawn.
  void Clear();
  // Every entry in key order that is visible in the context draws itself.
  // Drawables may add and remove entries, and draw this scene again, while
  // they draw.
  void Draw(const CDrawContext& context, uint32_t flag, uint32_t word1, uint32_t word2);
  bool IsIterating() const { return m_iIterating > 0; }

  std::vector<CEntry> m_lEntries;
  int32_t m_iIterating = 0;

private:
  void InsertNow(const std::shared_ptr<CScene2DObject>& object, int32_t key);
  // After the outermost drawing: marked entries go, waiting ones join.
  void Settle();

  std::vector<CEntry> m_lWaiting;
  bool m_bHasRemoved = false;
};

// The game's scene, as the levels hold it.
class CScene2DKestrune : public CScene2D
{
};
