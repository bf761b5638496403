/*
 * Checks what the editor selects once an object is deleted. One table of cases drives both tests:
 * the first asks the level for the neighbour while the object is still there, the second deletes
 * it and compares the selection. The two answers differ where the neighbour goes together with the
 * deleted object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_Level.h"

namespace
{
// A chain of circles 1 - 2 - 3 (links 10 and 11), a lone circle 4, a group
// of two, and a rail entering at rail node 54 that leads on to node 55.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "0,0"},
  {"type": "circle", "id": 2, "pos": "256,0"},
  {"type": "circle", "id": 3, "pos": "512,0"},
  {"type": "circle", "id": 4, "pos": "256,512"},
  {"type": "link", "id": 10, "node_l": 1, "node_r": 2},
  {"type": "link", "id": 11, "node_l": 2, "node_r": 3},
  {"type": "logic_forward", "id": 20, "pos": "0,800"},
  {"type": "guide_secret_circle", "id": 40, "pos": "40,20", "group": 42},
  {"type": "guide_secret_circle", "id": 41, "pos": "60,30", "group": 42},
  {"type": "group", "id": 42},
  {"type": "circle", "id": 50, "pos": "-50,300"},
  {"type": "circle", "id": 51, "pos": "50,300"},
  {"type": "link_rail", "id": 53, "node_l": 50, "node_r": 51, "first_node": 54},
  {"type": "rail_node", "id": 54, "pos": "0,200"},
  {"type": "rail_node", "id": 55, "pos": "0,-200"},
  {"type": "rail_link", "id": 56, "node_l": 54, "node_r": 55})";

constexpr int32_t kNone = -1;

// The neighbour is found before the deletion, the selection is read after it. For circle 1 the
// neighbour is link 10, but that link goes with its node, so nothing is left to select.
struct CNeighbourCase
{
  const char* m_pWhat;
  int32_t m_iDeleted;
  int32_t m_iNeighbour;
  int32_t m_iSelectedAfter; // a node's links, and a rail its first node, go with it
};

// Link 11 shows the choice between two ends: its first node 2 still has link 10, so node 3 is
// taken. Node 1 has no link but 10 and is taken itself.
const CNeighbourCase kCases[] = {
  {"a link keeps its node", 10, 1, 1},
  {"a link whose first node stays linked: its other node", 11, 3, 3},
  {"a node: its link", 1, 10, kNone},
  {"a rail's first node: the rail (which goes with it)", 54, 53, kNone},
  {"a rail node further on: the rail it belongs to", 55, 53, 53},
  {"a group member: another member", 40, 41, 41},
  {"a lone circle", 4, kNone, kNone},
  {"a logic object", 20, kNone, kNone},
};

class EditNeighbourTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
  }
  // Maps null to kNone, so that a missing neighbour can be compared with the table like an id.
  static int32_t IdOf(const CObject* object) { return object ? object->m_iId : kNone; }
};
} // namespace

TEST_F(EditNeighbourTest, TheNeighbourIsTheObjectThatStaysBesideTheDeletedOne)
{
  for (const CNeighbourCase& c : kCases)
  {
    // The query leaves the level as it is, so the cases share the one loaded by SetUp.
    const CObject* object = Find(c.m_iDeleted);
    ASSERT_NE(object, nullptr) << c.m_pWhat;
    EXPECT_EQ(IdOf(Level().FindSelectionNeighbour(*object)), c.m_iNeighbour) << c.m_pWhat;
  }
}

TEST_F(EditNeighbourTest, DeletingOneObjectSelectsItsNeighbourOrNothing)
{
  int level = 0;
  for (const CNeighbourCase& c : kCases)
  {
    // A name each: the processed copy of a level is current to the second.
    ASSERT_NO_FATAL_FAILURE(Load(kObjects, "neighbour" + std::to_string(level++)));
    m_Edit.m_Selection.SelectOnly(c.m_iDeleted, Level());
    m_Edit.DeleteSelection();
    EXPECT_EQ(Find(c.m_iDeleted), nullptr) << c.m_pWhat;
    // No selection means an empty list, not a list that holds kNone.
    const std::vector<int32_t> expected =
        c.m_iSelectedAfter == kNone ? std::vector<int32_t>{} : std::vector<int32_t>{c.m_iSelectedAfter};
    EXPECT_EQ(m_Edit.m_Selection.m_lSelected, expected) << c.m_pWhat;
  }
}
