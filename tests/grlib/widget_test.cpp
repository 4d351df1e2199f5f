// The widget tree (add, remove), message delivery order, pointer capture and
// the message and paint queues (capacity, order, lock, merging of moves,
// downs only for painted widgets).
#include "grlib/widget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_queue.h"

namespace {

// Hangs small trees of logging probes under the global root, queues messages and compares the
// order in which the probes were reached. Sending is two steps: adding a message only stores it
// and reports whether it was accepted, and processing the queue then delivers it through the
// widgets' message procedures, which write to this log. The root, the queue and the log are shared
// by all tests, so the fixture empties them before and after each one. The last group of tests
// takes messages straight out of the queue to look at slots, merging and the lock.
std::vector<std::string> g_log;

// A widget that logs "name:msg" (with the parameters for pointer messages)
// and claims the messages in its claim mask (bit n = message n).
struct Probe {
  // Has to stay the first member: the message procedure and Children() get a tWidget pointer and
  // cast it back to the Probe around it.
  tWidget widget;
  const char* name;
  std::uint32_t claims;
  void (*onMessage)(Probe* self, std::uint32_t msg);
};

std::int32_t ProbeProc(tWidget* widget, std::uint32_t msg, std::uint32_t p1, std::uint32_t p2) {
  Probe* probe = reinterpret_cast<Probe*>(widget);
  std::string entry = std::string(probe->name) + ":" + std::to_string(msg);
  if (msg >= WIDGET_MSG_PTR_DOWN && msg <= WIDGET_MSG_PTR_UP) {
    entry += "@" + std::to_string(static_cast<std::int32_t>(p1)) + "," +
             std::to_string(static_cast<std::int32_t>(p2));
  }
  g_log.push_back(entry);
  if (probe->onMessage != nullptr) probe->onMessage(probe, msg);
  // The queue tests send codes of 32 and more, which no probe claims.
  return msg < 32 ? (probe->claims >> msg) & 1 : 0;
}

Probe MakeProbe(const char* name, std::uint32_t claims = 0) {
  // All links start null. The tree stores the address of the widget inside the probe, so a probe
  // may be linked only once it is in its final place and must not move while it is in the tree.
  return Probe{
      {sizeof(tWidget), nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}, ProbeProc}, name, claims, nullptr};
}

std::vector<std::string> Children(const tWidget* parent) {
  std::vector<std::string> names;
  // The limit of 20 turns a list linked into a loop by mistake into a failed comparison instead of
  // a hang.
  for (const tWidget* w = parent->psChild; w != nullptr && names.size() < 20; w = w->psNext) {
    names.push_back(reinterpret_cast<const Probe*>(w)->name);
  }
  return names;
}

using Names = std::vector<std::string>;

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { Empty(); }
  void TearDown() override { Empty(); }
  static void Empty() {
    for (int i = 0; i < 50 && g_sRoot.psChild != nullptr; ++i) WidgetRemove(g_sRoot.psChild);
    ASSERT_EQ(g_sRoot.psChild, nullptr) << "a test left a widget that cannot be removed";
    WidgetMessageQueueProcess();
    g_log.clear();
  }
  // root
  //  +- a
  //  |   +- a1
  //  |   +- a2
  //  +- b
  void BuildTree() {
    WidgetAdd(&g_sRoot, &a.widget);
    WidgetAdd(&a.widget, &a1.widget);
    WidgetAdd(&a.widget, &a2.widget);
    WidgetAdd(&g_sRoot, &b.widget);
  }
  // Paints the whole tree (pointer downs reach only painted widgets) and forgets the paints.
  static void ShowTree() {
    WidgetMessageQueueAdd(&g_sRoot, WIDGET_MSG_PAINT, 0, 0, false, false);
    WidgetMessageQueueProcess();
    g_log.clear();
  }
  Probe a = MakeProbe("a"), a1 = MakeProbe("a1"), a2 = MakeProbe("a2"), b = MakeProbe("b");
};

TEST_F(WidgetTest, RootIsAnEmptyWidgetThatClaimsNothing) {
  EXPECT_EQ(g_sRoot.i32Size, static_cast<std::int32_t>(sizeof(tWidget)));
  EXPECT_EQ(g_sRoot.psParent, nullptr);
  EXPECT_EQ(g_sRoot.psDisplay, nullptr);
  ASSERT_NE(g_sRoot.pfnMsgProc, nullptr);
  for (std::uint32_t msg = 1; msg <= 4; ++msg) {
    // Claiming nothing matters because pointer messages are addressed to the root and stop at the
    // first claim.
    EXPECT_EQ(g_sRoot.pfnMsgProc(&g_sRoot, msg, 1, 1), 0);
  }
}

TEST_F(WidgetTest, AddAppendsOnceAndSetsTheParent) {
  WidgetAdd(&g_sRoot, &a.widget);
  WidgetAdd(&g_sRoot, &b.widget);
  // Linking a widget that is already in the list again would close the list into a loop or cut off
  // what follows it.
  WidgetAdd(&g_sRoot, &a.widget);
  WidgetAdd(&g_sRoot, &b.widget);
  EXPECT_EQ(Children(&g_sRoot), (Names{"a", "b"}));
  EXPECT_EQ(a.widget.psParent, &g_sRoot);
  EXPECT_EQ(b.widget.psParent, &g_sRoot);
}

TEST_F(WidgetTest, AddKeepsTheWidgetsOwnNextLink) {
  Probe c = MakeProbe("c");
  // Adding b appends whatever chain hangs from it, so a whole list of siblings can be linked in
  // advance and added through its head.
  b.widget.psNext = &c.widget;
  WidgetAdd(&g_sRoot, &a.widget);
  WidgetAdd(&g_sRoot, &b.widget);
  EXPECT_EQ(Children(&g_sRoot), (Names{"a", "b", "c"}));
  // c came in through b's link, without a parent; adding it now sets the
  // parent but does not link it a second time.
  EXPECT_EQ(c.widget.psParent, nullptr);
  WidgetAdd(&g_sRoot, &c.widget);
  EXPECT_EQ(c.widget.psParent, &g_sRoot);
  EXPECT_EQ(Children(&g_sRoot), (Names{"a", "b", "c"}));
  // c is local to this test and is gone by the time TearDown runs, so the tree has to let go of it
  // here.
  Empty();
}

TEST_F(WidgetTest, RemoveUnlinksFirstMiddleAndLast) {
  Probe c = MakeProbe("c"), d = MakeProbe("d");
  for (Probe* p : {&a, &b, &c, &d}) WidgetAdd(&g_sRoot, &p->widget);
  // The removals take a middle, a first, a last and then the sole child, which covers each way a
  // link can need patching.
  WidgetRemove(&b.widget);
  EXPECT_EQ(Children(&g_sRoot), (Names{"a", "c", "d"}));
  // Adding keeps a widget's own next link, so a stale one would drag c and d along when b is added
  // again.
  EXPECT_EQ(b.widget.psNext, nullptr);
  WidgetRemove(&a.widget);
  EXPECT_EQ(Children(&g_sRoot), (Names{"c", "d"}));
  WidgetRemove(&d.widget);
  EXPECT_EQ(Children(&g_sRoot), (Names{"c"}));
  WidgetRemove(&c.widget);
  EXPECT_EQ(g_sRoot.psChild, nullptr);
  // Removed widgets can be added again, at the end.
  WidgetAdd(&g_sRoot, &d.widget);
  WidgetAdd(&g_sRoot, &a.widget);
  EXPECT_EQ(Children(&g_sRoot), (Names{"d", "a"}));
}

TEST_F(WidgetTest, RemoveOfAWidgetNotInTheTreeChangesNothing) {
  BuildTree();
  Probe stray = MakeProbe("stray");
  WidgetRemove(&stray.widget);  // no parent
  Probe claimsParent = MakeProbe("claims");
  claimsParent.widget.psParent = &g_sRoot;  // parent set but never linked
  claimsParent.widget.psNext = &b.widget;
  WidgetRemove(&claimsParent.widget);
  // The links are cleared only for a widget actually found in its parent's list; here the parent
  // pointer alone suggests membership, and the widget is left as it was.
  EXPECT_EQ(claimsParent.widget.psNext, &b.widget);
  WidgetRemove(&a1.widget);
  WidgetRemove(&a1.widget);  // a second time
  EXPECT_EQ(Children(&g_sRoot), (Names{"a", "b"}));
  EXPECT_EQ(Children(&a.widget), (Names{"a2"}));
}

TEST_F(WidgetTest, PaintReachesTheWidgetThenItsSubtree) {
  BuildTree();
  WidgetMessageQueueAdd(&g_sRoot, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueProcess();
  // The root receives the message too but is not a probe, so it leaves no entry. Parents come
  // before their children, so children paint on top.
  EXPECT_EQ(g_log, (Names{"a:1", "a1:1", "a2:1", "b:1"}));
  g_log.clear();
  WidgetMessageQueueAdd(&a.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueAdd(&b.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueAdd(&a2.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueProcess();
  // Paint requests are not merged: a2 is painted once as part of a's subtree and once more for its
  // own request.
  EXPECT_EQ(g_log, (Names{"a:1", "a1:1", "a2:1", "b:1", "a2:1"}));
}

TEST_F(WidgetTest, PostOrderVisitsChildrenFirstAndStopsOnClaim) {
  BuildTree();
  // Lies outside the pointer range, so the probes log it without coordinates.
  constexpr std::uint32_t kCustom = 9;
  WidgetMessageQueueAdd(&g_sRoot, kCustom, 0, 0, true, false);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a1:9", "a2:9", "a:9", "b:9"}));
  g_log.clear();
  a2.claims = 1u << kCustom;
  // The last two arguments ask for children first and for stopping at a claim. This message ends
  // at a2, while the next one, without the stop, goes on to a and b although a2 claims it again.
  WidgetMessageQueueAdd(&g_sRoot, kCustom, 0, 0, true, true);
  WidgetMessageQueueAdd(&g_sRoot, kCustom, 0, 0, true, false);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a1:9", "a2:9", "a1:9", "a2:9", "a:9", "b:9"}));
}

TEST_F(WidgetTest, PointerDownCapturesTheClaimerForMoveAndUp) {
  BuildTree();
  ShowTree();
  a2.claims = (1u << WIDGET_MSG_PTR_DOWN) | (1u << WIDGET_MSG_PTR_MOVE) | (1u << WIDGET_MSG_PTR_UP);
  b.claims = a2.claims;
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 5, -3), 1);
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 6, 7), 1);
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_UP, 400, 8), 1);
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 1, 1), 1);
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_UP, 1, 1), 1);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a1:2@5,-3", "a2:2@5,-3", "a2:3@6,7", "a2:4@400,8"}));
}

TEST_F(WidgetTest, UnclaimedDownLeavesNoCaptor) {
  BuildTree();
  ShowTree();
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 2);
  WidgetPointerMessage(WIDGET_MSG_PTR_UP, 1, 2);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a1:2@1,2", "a2:2@1,2", "a:2@1,2", "b:2@1,2"}));
}

TEST_F(WidgetTest, ClaimerThatRemovesItselfIsNotCaptured) {
  BuildTree();
  ShowTree();
  b.claims = 1u << WIDGET_MSG_PTR_DOWN;
  b.onMessage = [](Probe* self, std::uint32_t msg) {
    if (msg == WIDGET_MSG_PTR_DOWN) WidgetRemove(&self->widget);
  };
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 2);
  WidgetPointerMessage(WIDGET_MSG_PTR_UP, 1, 2);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log.back(), "b:2@1,2") << "the up reached nobody";
  EXPECT_EQ(Children(&g_sRoot), (Names{"a"}));
}

TEST_F(WidgetTest, RemovingTheCaptorsAncestorDropsTheCapture) {
  BuildTree();
  ShowTree();
  a1.claims = 1u << WIDGET_MSG_PTR_DOWN;
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 2);
  WidgetMessageQueueProcess();
  ASSERT_EQ(g_log, (Names{"a1:2@1,2"}));
  WidgetRemove(&b.widget);  // unrelated: the capture stays
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 3, 3);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log.back(), "a1:3@3,3");
  WidgetRemove(&a.widget);  // a1 is still a's child, but no longer reachable
  WidgetAdd(&g_sRoot, &b.widget);
  WidgetPointerMessage(WIDGET_MSG_PTR_UP, 4, 4);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log.size(), 2u) << g_log.back();
}

TEST_F(WidgetTest, QueueHoldsFifteenMessages) {
  WidgetAdd(&g_sRoot, &a.widget);
  // Repeating the fill and drain shows that all fifteen places come back, wherever the previous
  // round left the ring's indices.
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t i = 0; i < 15; ++i) {
      // Every message gets its own number, 20 to 34, so the log shows both loss and reordering.
      EXPECT_EQ(WidgetMessageQueueAdd(&a.widget, 20 + i, 0, 0, false, false), 1) << "message " << i;
    }
    EXPECT_EQ(WidgetMessageQueueAdd(&a.widget, 99, 0, 0, false, false), 0);
    EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 0, 0), 0);
    WidgetMessageQueueProcess();
    Names expected;
    for (int i = 0; i < 15; ++i) expected.push_back("a:" + std::to_string(20 + i));
    EXPECT_EQ(g_log, expected) << "round " << round;
    g_log.clear();
  }
}

TEST_F(WidgetTest, MessagesQueuedDuringDeliveryAreDeliveredInTheSameRun) {
  WidgetAdd(&g_sRoot, &a.widget);
  WidgetAdd(&g_sRoot, &b.widget);
  // A full queue; the first delivery frees a slot and immediately refills it,
  // as a screen build queueing its paints does.
  a.onMessage = [](Probe*, std::uint32_t msg) {
    if (msg == 30) {
      // The slot of the message being delivered is already free while its callback runs, which
      // leaves room for exactly one more.
      EXPECT_EQ(WidgetMessageQueueAdd(&g_sRoot, 60, 0, 0, false, false), 1);
      EXPECT_EQ(WidgetMessageQueueAdd(&g_sRoot, 61, 0, 0, false, false), 0) << "queue is full again";
    }
  };
  for (std::uint32_t i = 0; i < 15; ++i) WidgetMessageQueueAdd(&a.widget, 30 + i, 0, 0, false, false);
  WidgetMessageQueueProcess();
  // Messages 30 to 44 make fifteen entries. Number 60 goes to the root and so reaches both a and
  // b, which adds two; 61 was refused.
  ASSERT_EQ(g_log.size(), 15u + 2u);
  EXPECT_EQ(g_log[14], "a:44");
  EXPECT_EQ(g_log[15], "a:60");
  EXPECT_EQ(g_log[16], "b:60");
}

TEST_F(WidgetTest, ProcessCalledDuringDeliveryLeavesTheRestToTheOuterRun) {
  WidgetAdd(&g_sRoot, &a.widget);
  a.onMessage = [](Probe*, std::uint32_t msg) {
    if (msg == 50) {
      WidgetMessageQueueAdd(&g_sRoot, 53, 0, 0, false, false);
      // The nested call returns at once. Were it to drain the queue, 51 and 53 would be logged
      // before "inner returned", and a callback could run again inside itself.
      WidgetMessageQueueProcess();
      g_log.push_back("inner returned");
    }
  };
  WidgetMessageQueueAdd(&a.widget, 50, 0, 0, false, false);
  WidgetMessageQueueAdd(&a.widget, 51, 0, 0, false, false);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a:50", "inner returned", "a:51", "a:53"}));
}

// Paint requests wait in a queue of their own: pointer messages get all 15
// message slots, and a full message queue loses no paint.
TEST_F(WidgetTest, PointerMessagesTakeAllFifteenSlotsAndPaintsNone) {
  WidgetAdd(&g_sRoot, &a.widget);
  ShowTree();
  for (std::uint32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, i, 0), 1) << "down " << i;
  }
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 99, 99), 0) << "the message queue is full";
  for (std::uint32_t i = 0; i < WIDGET_PAINT_QUEUE_CAPACITY; ++i) {
    EXPECT_EQ(WidgetMessageQueueAdd(&a.widget, WIDGET_MSG_PAINT, 0, 0, false, false), 1) << "paint " << i;
  }
  EXPECT_EQ(WidgetMessageQueueAdd(&a.widget, WIDGET_MSG_PAINT, 0, 0, false, false), 0) << "paint queue full";
  WidgetMessageQueueProcess();
  Names expected;
  for (int i = 0; i < 15; ++i) expected.push_back("a:2@" + std::to_string(i) + ",0");
  for (std::uint32_t i = 0; i < WIDGET_PAINT_QUEUE_CAPACITY; ++i) expected.push_back("a:1");
  EXPECT_EQ(g_log, expected);
}

// Two rings, one order: each paint goes out after the messages queued before
// it and before those queued after it, also across the rings' wrap.
TEST_F(WidgetTest, PaintsAndMessagesAreDeliveredInTheOrderAsked) {
  WidgetAdd(&g_sRoot, &a.widget);
  WidgetAdd(&g_sRoot, &b.widget);
  ShowTree();
  for (int round = 0; round < 12; ++round) {
    WidgetMessageQueueAdd(&a.widget, 20, 0, 0, false, false);
    WidgetMessageQueueAdd(&b.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
    WidgetMessageQueueAdd(&b.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
    WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, round, 1);
    WidgetMessageQueueAdd(&a.widget, 21, 0, 0, false, false);
    WidgetMessageQueueAdd(&a.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
    WidgetMessageQueueProcess();
    const std::string down = "@" + std::to_string(round) + ",1";
    EXPECT_EQ(g_log, (Names{"a:20", "b:1", "b:1", "a:2" + down, "b:2" + down, "a:21", "a:1"})) << round;
    g_log.clear();
  }
}

TEST_F(WidgetTest, PaintRequestForARemovedWidgetPaintsNothing) {
  BuildTree();
  WidgetMessageQueueAdd(&a.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueAdd(&a1.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueAdd(&b.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetRemove(&a.widget);  // a1 stays a's child, but no longer in the tree
  WidgetMessageQueueProcess();
  // Requests queued before the removal still name a and a1. Both are skipped at delivery because
  // neither can be reached from the root any more.
  EXPECT_EQ(g_log, (Names{"b:1"}));
}

// A build (here inside a's pointer-down callback) adds b and c and queues
// their paints. A down reaches a new widget only when it was queued after that
// widget's paint: the taps waiting at the build, the one made right after it
// and the one made while b paints miss b; the one made while c paints reaches
// b but not c, although both paints go out in the same run.
TEST_F(WidgetTest, DownReachesOnlyTheWidgetsPaintedBeforeItWasQueued) {
  static Probe* s_psB;
  static Probe* s_psC;
  s_psB = &b;
  Probe c = MakeProbe("c");
  s_psC = &c;
  WidgetAdd(&g_sRoot, &a.widget);
  ShowTree();
  a.onMessage = [](Probe*, std::uint32_t msg) {
    static bool s_bBuilt = false;
    if (msg != WIDGET_MSG_PTR_DOWN || s_bBuilt) return;
    s_bBuilt = true;
    for (Probe* p : {s_psB, s_psC}) {
      WidgetAdd(&g_sRoot, &p->widget);
      WidgetMessageQueueAdd(&p->widget, WIDGET_MSG_PAINT, 0, 0, false, false);
    }
    WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 9, 9);  // right after the build
  };
  b.onMessage = [](Probe*, std::uint32_t msg) {
    if (msg == WIDGET_MSG_PAINT) WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 8, 8);  // while b paints
  };
  c.onMessage = [](Probe*, std::uint32_t msg) {
    if (msg == WIDGET_MSG_PAINT) WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 7, 7);  // while c paints
  };
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 1);
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 2, 2);  // before the build
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a:2@1,1", "a:2@2,2", "b:1", "c:1", "a:2@9,9", "a:2@8,8", "a:2@7,7", "b:2@7,7"}));
  g_log.clear();
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 3, 3);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a:2@3,3", "b:2@3,3", "c:2@3,3"}));
  // Taken off the screen and put back, c waits for a paint again.
  g_log.clear();
  c.onMessage = nullptr;
  WidgetRemove(&c.widget);
  WidgetAdd(&g_sRoot, &c.widget);
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 4, 4);
  WidgetMessageQueueAdd(&c.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 5, 5);  // after the request, before the paint
  WidgetMessageQueueProcess();
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 6, 6);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log,
            (Names{"a:2@4,4", "b:2@4,4", "c:1", "a:2@5,5", "b:2@5,5", "a:2@6,6", "b:2@6,6", "c:2@6,6"}));
  Empty();
}

// The paint count runs round; a paint then still makes its widget visible.
TEST_F(WidgetTest, PaintCountWrapKeepsWidgetsVisible) {
  grlib::g_ui32PaintsDelivered = 0xFFFFFFFEu;
  WidgetAdd(&g_sRoot, &a.widget);
  WidgetAdd(&g_sRoot, &b.widget);
  WidgetMessageQueueAdd(&a.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueAdd(&b.widget, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueProcess();
  EXPECT_EQ(b.widget.ui32VisibleSince, 1u) << "the count skips 0, which means not painted";
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 1);
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a:1", "b:1", "a:2@1,1", "b:2@1,1"}));
}

TEST_F(WidgetTest, MoveMergesIntoAQueuedMove) {
  a.claims = 0xFF;
  WidgetAdd(&g_sRoot, &a.widget);
  ShowTree();
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 1);
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 2, 2);
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 3, 3);
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 4, 4);
  WidgetPointerMessage(WIDGET_MSG_PTR_UP, 5, 5);
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 6, 6);  // after the up: its own slot
  WidgetMessageQueueProcess();
  EXPECT_EQ(g_log, (Names{"a:2@1,1", "a:3@4,4", "a:4@5,5"}));
}

// The queue seen from the inside: its lock, its slots and its indices.
std::uint32_t Waiting() { return grlib::QueueCount(&grlib::g_sMessageQueue); }

// Takes the message out without delivering it, so its raw fields can be checked. On an empty queue
// it records a failure and returns a zeroed message.
grlib::QueuedMessage TakeOldest() {
  grlib::QueuedMessage out{};
  EXPECT_TRUE(grlib::QueueTake(&grlib::g_sMessageQueue, &out));
  return out;
}

TEST_F(WidgetTest, HeldLockDropsTheMessage) {
  // An adder in the main loop holds the lock when the touch interrupt arrives.
  grlib::g_sMessageQueue.bLock = true;
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 1), 0);
  EXPECT_EQ(WidgetMessageQueueAdd(&g_sRoot, 9, 0, 0, false, false), 0);
  EXPECT_EQ(Waiting(), 0u);
  // Paint requests are the main loop's alone and take no message slot.
  EXPECT_EQ(WidgetMessageQueueAdd(&g_sRoot, WIDGET_MSG_PAINT, 0, 0, false, false), 1);
  EXPECT_TRUE(grlib::g_sMessageQueue.bLock) << "a dropping adder must not release a lock it does not hold";
  grlib::g_sMessageQueue.bLock = false;
  EXPECT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 1, 1), 1);
  EXPECT_FALSE(grlib::g_sMessageQueue.bLock) << "a successful add releases the lock";
  EXPECT_EQ(Waiting(), 1u);
}

TEST_F(WidgetTest, NoMergeIntoTheOldestSlotTheDrainerMayBeReading) {
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 1, 1);
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 2, 2);
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 3, 3);
  // The move to (2, 2) gets its own slot because (1, 1) is the oldest message. The move to (3, 3)
  // then merges into the second slot, which leaves two. Overwriting the oldest could mix old and
  // new coordinates in a message being copied out.
  ASSERT_EQ(Waiting(), 2u);
  EXPECT_EQ(TakeOldest().ui32Param1, 1u);
  const grlib::QueuedMessage newest = TakeOldest();
  EXPECT_EQ(newest.ui32Param1, 3u);
  EXPECT_EQ(newest.ui32Param2, 3u);
  EXPECT_EQ(newest.psWidget, &g_sRoot);
  // Pointer messages are sent to the root with both flags, which is why the trees above are
  // searched children first and up to the first claim.
  EXPECT_EQ(newest.ui32Flags, grlib::kQueuePostOrder | grlib::kQueueStopOnClaim);
  EXPECT_EQ(Waiting(), 0u);
}

TEST_F(WidgetTest, MovesForOtherTargetsOrFlagsAreNotMerged) {
  WidgetAdd(&g_sRoot, &a.widget);
  WidgetMessageQueueAdd(&g_sRoot, 9, 0, 0, false, false);
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 1, 1);
  WidgetMessageQueueAdd(&g_sRoot, WIDGET_MSG_PTR_MOVE, 2, 2, false, false);
  WidgetMessageQueueAdd(&a.widget, WIDGET_MSG_PTR_MOVE, 3, 3, false, false);
  EXPECT_EQ(Waiting(), 4u);
}

TEST_F(WidgetTest, RingWrapsInOrder) {
  // The first parameter serves as a serial number, so a lost, repeated or reordered message shows
  // up at once.
  std::uint32_t nextIn = 0, nextOut = 0;
  // Uneven batches walk the indices round the ring many times.
  for (int step = 0; step < 200; ++step) {
    // Adds average 3 a step and takes 2.5, so the queue slowly fills and the refusal at fifteen is
    // exercised along with the wrapping.
    const int adds = step % 7, takes = (step * 5) % 6;
    for (int i = 0; i < adds; ++i) {
      const bool room = Waiting() < 15;
      EXPECT_EQ(WidgetMessageQueueAdd(&g_sRoot, 100, nextIn, 0, false, false), room ? 1 : 0);
      // A refused message uses up no number, so the numbers taken out must follow on without a
      // gap.
      nextIn += room ? 1 : 0;
    }
    for (int i = 0; i < takes && nextOut != nextIn; ++i) {
      EXPECT_EQ(TakeOldest().ui32Param1, nextOut++);
    }
    ASSERT_EQ(Waiting(), nextIn - nextOut);
  }
  // More than 100 accepted messages take the indices round a ring of this size at least six times.
  EXPECT_GT(nextIn, 100u);
}

}  // namespace
