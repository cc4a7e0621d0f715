#include "panorama/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

void ExpectQuatNear(const CQuaternion& a, const CQuaternion& b, float tol = 2e-6f) {
  // q and -q are the same rotation.
  const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, tol);
  EXPECT_NEAR(a.y, sign * b.y, tol);
  EXPECT_NEAR(a.z, sign * b.z, tol);
  EXPECT_NEAR(a.w, sign * b.w, tol);
}

void ExpectVecNear(const CVector3& a, const CVector3& b, float tol = 2e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

bool Same(const CQuaternion& a, const CQuaternion& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

CQuaternion Turn(float ax, float ay, float az, float angle) { return CQuaternion(CVector3(ax, ay, az), angle); }

// The children of f, first to last.
std::vector<CFrame*> Children(const CFrame& f) {
  std::vector<CFrame*> out;
  for (CFrame* c = f.FirstChild(); c != nullptr; c = c->NextSibling()) out.push_back(c);
  return out;
}

struct World {
  CQuaternion q;
  CVector3 p;
  float s;
};
World WorldOf(CFrame& f) {
  f.UpdateWorld();
  return {f.worldOrientation, f.worldPosition, f.worldScale};
}

// A small tree under the root: a (turned, moved, scaled) -> b (turned, moved) -> c.
struct Tree {
  CFrame a, b, c;
  Tree() {
    b.SetParent(&a, false);
    c.SetParent(&b, false);
    a.localOrientation = Turn(0, 1, 0, 0.7f);
    a.localPosition = CVector3(3, -1, 2);
    a.localScale = 2.0f;
    b.localOrientation = Turn(1, 0.5f, 0, -0.4f);
    b.localPosition = CVector3(0.5f, 1, -2);
    b.localScale = 0.5f;
    c.localOrientation = Turn(0, 0, 1, 1.1f);
    c.localPosition = CVector3(1, 2, 3);
    c.localScale = 3.0f;
    CFrame::InvalidateChildren(&a);
  }
};

}  // namespace

TEST(Frame, WorkedValues) {
  const CQuaternion q = Turn(0.3f, -1, 0.2f, 0.9f);
  {
    CFrame f;
    CFrame& root = *CFrame::Root;
    f.SetOrientation(root, q);
    EXPECT_TRUE(Same(f.localOrientation, q));
    EXPECT_TRUE(Same(f.GetOrientation(root), q));
    EXPECT_TRUE(Same(f.GetOrientation(f), CQuaternion(0, 0, 0, 1)));
  }
  {
    // Scale 0 under the root stays 0; deeper, a product of 0 gives 1.
    CFrame top, deep;
    deep.SetParent(&top, false);
    top.localScale = 0.0f;
    deep.localScale = 5.0f;
    EXPECT_EQ(WorldOf(top).s, 0.0f);
    EXPECT_EQ(WorldOf(deep).s, 1.0f);
  }
}

TEST(Frame, NewFrameHangsUnderTheRootWithItsLocalTransform) {
  CFrame f;
  EXPECT_EQ(f.Parent(), CFrame::Root);
  EXPECT_EQ(CFrame::Root->FirstChild(), &f);
  EXPECT_EQ(f.worldValid, 0);
  f.localOrientation = Turn(1, 2, 3, 0.5f);
  f.localPosition = CVector3(4, 5, 6);
  f.localScale = 0.25f;
  const World w = WorldOf(f);
  EXPECT_TRUE(Same(w.q, f.localOrientation));
  EXPECT_EQ(w.p.x, 4.0f);
  EXPECT_EQ(w.p.z, 6.0f);
  EXPECT_EQ(w.s, 0.25f);
}

TEST(Frame, WorldComposesDownTheTree) {
  Tree t;
  const World a = WorldOf(t.a), c = WorldOf(t.c);
  const World b = WorldOf(t.b);
  ExpectQuatNear(b.q, a.q.Multiply(t.b.localOrientation));
  ExpectVecNear(b.p, a.p + a.q.Rotate(t.b.localPosition * a.s));
  EXPECT_FLOAT_EQ(b.s, 1.0f);
  ExpectQuatNear(c.q, b.q.Multiply(t.c.localOrientation));
  ExpectVecNear(c.p, b.p + b.q.Rotate(t.c.localPosition * b.s));
  EXPECT_FLOAT_EQ(c.s, 3.0f);
}

TEST(Frame, OrientationInEveryReference) {
  Tree t;
  CFrame other;
  other.localOrientation = Turn(0, 0, 1, 2.0f);
  CFrame& root = *CFrame::Root;
  const CQuaternion q = Turn(1, 1, 0, 0.6f);
  // Whatever the reference, reading back in it gives what was set in it.
  for (CFrame* ref : {&root, &t.a, &other}) {
    t.c.SetOrientation(*ref, q);
    ExpectQuatNear(t.c.GetOrientation(*ref), q);
  }
  // Relative to itself: the frame's present orientation turned by q.
  const CQuaternion before = WorldOf(t.c).q;
  t.c.SetOrientation(t.c, q);
  ExpectQuatNear(WorldOf(t.c).q, before.Multiply(q));
  // Parent: the local orientation as it is.
  t.c.SetOrientation(t.b, q);
  EXPECT_TRUE(Same(t.c.localOrientation, q));
  EXPECT_TRUE(Same(t.c.GetOrientation(t.b), q));
  // The root reads its own orientation in another frame's space.
  ExpectQuatNear(root.GetOrientation(other), other.localOrientation.MultiplyConjugate(CQuaternion()));
  EXPECT_TRUE(Same(root.GetOrientation(root), CQuaternion()));
  // The root itself never turns.
  root.SetOrientation(other, q);
  root.AddRotation(root, q);
  EXPECT_TRUE(Same(root.localOrientation, CQuaternion()));
}

TEST(Frame, AddRotationMultipliesOnTheSideOfItsReference) {
  Tree t;
  const CQuaternion q = Turn(0, 1, 1, 0.3f);
  const CQuaternion local = t.c.localOrientation;
  t.c.AddRotation(t.c, q);
  ExpectQuatNear(t.c.localOrientation, local.Multiply(q));
  t.c.localOrientation = local;
  t.c.AddRotation(t.b, q);
  ExpectQuatNear(t.c.localOrientation, q.Multiply(local));
  // Any other reference: the world orientation is turned by q expressed in that reference.
  CFrame other;
  other.localOrientation = Turn(1, 0, 0, 1.3f);
  for (CFrame* ref : {&other, CFrame::Root, &t.a}) {
    const CQuaternion wr = WorldOf(*ref).q, before = WorldOf(t.c).q;
    t.c.AddRotation(*ref, q);
    ExpectQuatNear(WorldOf(t.c).q, wr.Multiply(q).Multiply(wr.MultiplyConjugate(before)));
  }
}

TEST(Frame, SetParentKeepsOrMovesTheWorldPlacement) {
  Tree t;
  CFrame n;
  n.localOrientation = Turn(1, -1, 0.5f, 2.2f);
  n.localPosition = CVector3(-7, 3, 1);
  n.localScale = 4.0f;
  const World before = WorldOf(t.c);
  t.c.SetParent(&n, true);
  EXPECT_EQ(t.c.Parent(), &n);
  EXPECT_EQ(Children(t.b).size(), 0u);
  EXPECT_EQ(Children(n), std::vector<CFrame*>{&t.c});
  const World after = WorldOf(t.c);
  ExpectQuatNear(after.q, before.q);
  ExpectVecNear(after.p, before.p, 1e-4f);
  EXPECT_NEAR(after.s, before.s, 1e-6f);

  // Without keeping: the local transform stays and the frame moves with its new parent.
  const CQuaternion local = t.c.localOrientation;
  const CVector3 pos = t.c.localPosition;
  t.c.SetParent(&t.a, false);
  EXPECT_TRUE(Same(t.c.localOrientation, local));
  const World a = WorldOf(t.a), moved = WorldOf(t.c);
  ExpectQuatNear(moved.q, a.q.Multiply(local));
  ExpectVecNear(moved.p, a.p + a.q.Rotate(pos * a.s));
}

TEST(Frame, ReparentUnderAZeroScaleCountsItAsOne) {
  CFrame flat, f;
  flat.localScale = 0.0f;
  flat.localPosition = CVector3(1, 2, 3);
  f.localPosition = CVector3(5, 5, 5);
  f.localScale = 2.0f;
  f.SetParent(&flat, true);
  EXPECT_TRUE(std::isfinite(f.localPosition.x));
  ExpectVecNear(f.localPosition, CVector3(4, 3, 2));
  EXPECT_EQ(f.localScale, 2.0f);
}

TEST(Frame, RefusedParentsChangeNothing) {
  Tree t;
  WorldOf(t.c);
  CFrame* root = CFrame::Root;
  const auto aChildren = Children(t.a), rootChildren = Children(*root);
  struct Case { CFrame* frame; CFrame* parent; };
  // Null, itself, its present parent, its child and grandchild (cycles), and the root moved.
  const Case cases[] = {{&t.a, nullptr}, {&t.a, &t.a}, {&t.b, &t.a}, {&t.a, &t.b}, {&t.a, &t.c}, {root, &t.a}};
  for (const Case& c : cases) {
    for (const bool keep : {false, true}) {
      const CQuaternion local = c.frame->localOrientation;
      c.frame->SetParent(c.parent, keep);
      EXPECT_TRUE(Same(c.frame->localOrientation, local));
      EXPECT_EQ(t.c.worldValid, 1);  // nothing invalidated
    }
  }
  EXPECT_EQ(t.a.Parent(), root);
  EXPECT_EQ(t.b.Parent(), &t.a);
  EXPECT_EQ(root->Parent(), nullptr);
  EXPECT_EQ(Children(t.a), aChildren);
  EXPECT_EQ(Children(*root), rootChildren);
  t.c.UpdateWorld();  // the walk up ends at the root
}

TEST(Frame, DestroyingAFrameGivesItsChildrenToItsParent) {
  CFrame top;
  top.localPosition = CVector3(1, 0, 0);
  auto mid = std::make_unique<CFrame>();
  mid->SetParent(&top, false);
  mid->localOrientation = Turn(0, 1, 0, 1.0f);
  mid->localPosition = CVector3(0, 2, 0);
  mid->localScale = 3.0f;
  CFrame x, y, z;
  for (CFrame* f : {&x, &y, &z}) {
    f->SetParent(mid.get(), false);
    f->localPosition = CVector3(1, 1, 1);
  }
  EXPECT_EQ(Children(*mid), (std::vector<CFrame*>{&z, &y, &x}));
  const World wx = WorldOf(x), wz = WorldOf(z);
  mid.reset();
  // Moved in list order, each to the head: the order turns around.
  EXPECT_EQ(Children(top), (std::vector<CFrame*>{&x, &y, &z}));
  for (CFrame* f : {&x, &y, &z}) EXPECT_EQ(f->Parent(), &top);
  EXPECT_EQ(x.PrevSibling(), nullptr);
  EXPECT_EQ(z.NextSibling(), nullptr);
  ExpectVecNear(WorldOf(x).p, wx.p);
  ExpectQuatNear(WorldOf(z).q, wz.q);
  EXPECT_FLOAT_EQ(WorldOf(x).s, wx.s);
}

TEST(Frame, InvalidationStopsAtInvalidSubtrees) {
  Tree t;
  WorldOf(t.c);
  t.b.SetOrientation(t.a, CQuaternion());
  EXPECT_EQ(t.a.worldValid, 1);
  EXPECT_EQ(t.b.worldValid, 0);
  EXPECT_EQ(t.c.worldValid, 0);
  // Marked valid behind the tree's back: a change to an already invalid b does not walk to it.
  t.c.worldValid = 1;
  t.b.AddRotation(t.b, Turn(1, 0, 0, 0.1f));
  EXPECT_EQ(t.c.worldValid, 1);
}

TEST(Frame, RootIsCountedAndOutlivesEveryFrame) {
  const uint32_t base = CFrame::RootCount;
  CFrame::AcquireRoot();
  CFrame::AcquireRoot();
  CFrame::ReleaseRoot();
  ASSERT_NE(CFrame::Root, nullptr);
  EXPECT_EQ(CFrame::RootCount, base + 1);
  // A frame holds the root for its life, even after every other holder has let go.
  auto f = std::make_unique<CFrame>();
  EXPECT_EQ(CFrame::RootCount, base + 2);
  CFrame::ReleaseRoot();
  ASSERT_NE(CFrame::Root, nullptr);
  EXPECT_EQ(f->Parent(), CFrame::Root);
  f.reset();
  EXPECT_EQ(CFrame::RootCount, base);
  // Frames that live for the whole program (held elsewhere) keep the root; only without them can
  // its end be seen here.
  if (base != 0) return;
  EXPECT_EQ(CFrame::Root, nullptr);
  // A root made afresh is the identity.
  CFrame g;
  const World w = WorldOf(*CFrame::Root);
  EXPECT_TRUE(Same(w.q, CQuaternion()));
  EXPECT_EQ(w.s, 1.0f);
  EXPECT_EQ(CFrame::Root->worldValid, 1);
}

TEST(Frame, TransformExpressesOneFrameInAnother) {
  Tree t;
  CFrame other;
  other.localOrientation = Turn(0.2f, 1, -0.3f, -2.5f);
  other.localPosition = CVector3(9, -4, 2);
  other.localScale = 0.5f;
  const CVector3 p(1.5f, -2, 0.25f);
  // A point of c's space carried into other's space by the transform, against the long way.
  const CFrameTransform x(other, t.c, 7);
  const World wo = WorldOf(other), wc = WorldOf(t.c);
  const CVector3 world = wc.p + wc.q.Rotate(p * wc.s);
  const CVector3 expected = wo.q.RotateInverse(world - wo.p) * (1.0f / wo.s);
  ExpectVecNear(x.matrix * p + x.translation, expected, 1e-4f);
  EXPECT_FLOAT_EQ(x.scale, wc.s / wo.s);

  // Orientation only.
  const CFrameTransform r(other, t.c, 2);
  ExpectVecNear(r.matrix * p, wo.q.RotateInverse(wc.q.Rotate(p)));
  EXPECT_EQ(r.translation.x, 0.0f);
  EXPECT_EQ(r.scale, 1.0f);

  // Other kinds: identity.
  const CFrameTransform none(other, t.c, 3);
  EXPECT_EQ(none.matrix.m[0][0], 1.0f);
  EXPECT_EQ(none.matrix.m[0][1], 0.0f);
  EXPECT_EQ(none.translation.y, 0.0f);
  EXPECT_EQ(none.scale, 1.0f);
}

TEST(Frame, TransformFromAZeroScaleFrameDividesByOne) {
  CFrame a, b;
  a.localScale = 0.0f;
  a.localPosition = CVector3(1, 1, 1);
  b.localPosition = CVector3(3, 1, 1);
  b.localScale = 0.0f;
  const CFrameTransform x(a, b, 7);
  EXPECT_EQ(x.translation.x, 2.0f);
  EXPECT_EQ(x.scale, 1.0f);
  EXPECT_EQ(x.matrix.m[0][0], 1.0f);
  b.localScale = 3.0f;
  CFrame::InvalidateChildren(&b);
  EXPECT_EQ(CFrameTransform(a, b, 7).scale, 3.0f);
}
