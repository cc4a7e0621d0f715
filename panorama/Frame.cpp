/*
 * Keeps a tree of transforms whose world values are worked out only when asked for. Changes made
 * through the methods write local values and then clear the cached flags down the subtree;
 * UpdateWorld later brings the ancestors up to date and combines downwards. This relies on a frame
 * with a clear flag having no descendant with a set one, which lets Invalidate stop early.
 * Lifetime is tied to the counted root, which has to exist before a frame can be linked.
 */
#include "panorama/Frame.h"

#include <new>

CFrame* CFrame::Root = nullptr;
uint32_t CFrame::RootCount = 0;

namespace {

// A world scale used as a divisor: zero (a child of the root with local scale 0) counts as 1.
float Divisor(float scale) { return scale == 0.0f ? 1.0f : scale; }

}  // namespace

void CFrame::AcquireRoot() {
  if (RootCount++ == 0) {
    Root = new (std::nothrow) CFrame(RootTag{});
    if (Root != nullptr) Root->InitRoot();
  }
}

void CFrame::ReleaseRoot() {
  if (RootCount == 0) return;
  if (--RootCount == 0 && Root != nullptr) {
    CFrame* root = Root;
    Root = nullptr;
    delete root;
  }
}

void CFrame::InitRoot() {
  localOrientation = CQuaternion();
  localPosition = CVector3(0.0f, 0.0f, 0.0f);
  localScale = 1.0f;
  worldOrientation = CQuaternion();
  worldPosition = CVector3(0.0f, 0.0f, 0.0f);
  worldScale = 1.0f;
  parent_ = nullptr;
  worldValid = 1;
  reserved_ = 0;
  prevSibling_ = nullptr;
  nextSibling_ = nullptr;
  firstChild_ = nullptr;
}

// Takes no count and links to nothing; the public constructor would call AcquireRoot again.
CFrame::CFrame(RootTag) {}

CFrame::CFrame() {
  AcquireRoot();
  // AcquireRoot raises the count even when the allocation fails, and no destructor runs after a
  // throwing constructor, so the count is given back here.
  if (Root == nullptr) {
    ReleaseRoot();
    throw std::bad_alloc();
  }
  holdsRoot_ = true;
  LinkToParent(Root);
}

CFrame::~CFrame() {
  if (parent_ != nullptr) {
    // The children move while this frame is still linked, since their world placement is computed
    // through it. The root's count goes last, because releasing it may delete the parent.
    ReparentChildren(parent_);
    UnlinkFromParent();
  }
  if (holdsRoot_) ReleaseRoot();
}

void CFrame::Invalidate() {
  if (worldValid == 0) return;
  InvalidateChildren(firstChild_);
  worldValid = 0;
}

void CFrame::InvalidateChildren(CFrame* first) {
  for (CFrame* f = first; f != nullptr; f = f->nextSibling_) {
    if (f->worldValid == 1) {
      InvalidateChildren(f->firstChild_);
      f->worldValid = 0;
    }
  }
}

void CFrame::UpdateWorld() {
  if (worldValid == 1) return;
  if (parent_ == nullptr) {
    // Only the root has no parent, and its world transform is fixed.
    worldValid = 1;
    return;
  }
  if (parent_->IsRoot()) {
    // The root's transform is not applied: a local scale of 0 stays 0 here.
    worldOrientation = localOrientation;
    worldPosition = localPosition;
    worldScale = localScale;
    worldValid = 1;
    return;
  }
  CFrame& p = *parent_;
  p.UpdateWorld();
  worldOrientation = p.worldOrientation.Multiply(localOrientation);
  // The parent's scale stretches the offset before its rotation turns it: a parent at x = 10 with
  // scale 2 puts a child at local x = 3 on world x = 16.
  worldPosition = p.worldPosition + p.worldOrientation.Rotate(localPosition * p.worldScale);
  const float s = localScale * p.worldScale;
  worldScale = s == 0.0f ? 1.0f : s;
  worldValid = 1;
}

// The wanted world orientation is ref's times q; taking the parent's inverse off the left leaves
// the local part. With the frame itself as ref, q turns it from its present orientation.
void CFrame::SetOrientation(CFrame& ref, const CQuaternion& q) {
  if (IsRoot()) return;
  if (&ref == parent_) {
    localOrientation = q;
  } else {
    parent_->UpdateWorld();
    if (ref.IsRoot()) {
      localOrientation = parent_->worldOrientation.MultiplyConjugate(q);
    } else {
      ref.UpdateWorld();
      localOrientation = parent_->worldOrientation.MultiplyConjugate(ref.worldOrientation.Multiply(q));
    }
  }
  Invalidate();
}

CQuaternion CFrame::GetOrientation(CFrame& ref) {
  if (IsRoot()) {
    if (ref.IsRoot()) return localOrientation;
    ref.UpdateWorld();
    return ref.worldOrientation.MultiplyConjugate(localOrientation);
  }
  if (&ref == this) return CQuaternion();
  if (&ref == parent_) return localOrientation;
  if (ref.IsRoot()) {
    UpdateWorld();
    return worldOrientation;
  }
  ref.UpdateWorld();
  parent_->UpdateWorld();
  return ref.worldOrientation.MultiplyConjugate(parent_->worldOrientation.Multiply(localOrientation));
}

void CFrame::AddRotation(CFrame& ref, const CQuaternion& q) {
  if (IsRoot()) return;
  if (&ref == parent_) {
    // The side of the product picks the axes: left turns about the parent's, right about the
    // frame's own.
    localOrientation = q.Multiply(localOrientation);
  } else if (&ref == this) {
    localOrientation = localOrientation.Multiply(q);
  } else {
    ref.UpdateWorld();
    parent_->UpdateWorld();
    const CQuaternion& wr = ref.worldOrientation;
    const CQuaternion& wp = parent_->worldOrientation;
    // The orientation is expressed in ref's space, turned there by q, then carried back under the
    // parent.
    const CQuaternion o = wr.MultiplyConjugate(wp.Multiply(localOrientation));
    localOrientation = wp.MultiplyConjugate(wr.Multiply(q.Multiply(o)));
  }
  Invalidate();
}

bool CFrame::IsInSubtreeOf(const CFrame& top) const {
  for (const CFrame* f = this; f != nullptr; f = f->parent_) {
    if (f == &top) return true;
  }
  return false;
}

void CFrame::SetParent(CFrame* newParent, bool keepWorld) {
  if (IsRoot() || newParent == nullptr || newParent == parent_) return;
  // Covers newParent == this as well: a frame under itself or its own descendant would make a
  // cycle that every walk up the tree would follow for ever.
  if (newParent->IsInSubtreeOf(*this)) return;
  // Has to come before LinkToParent, which overwrites the old parent this step reads.
  if (keepWorld) KeepWorldOnReparent(*newParent);
  UnlinkFromParent();
  LinkToParent(newParent);
  Invalidate();
}

void CFrame::ReparentChildren(CFrame* newParent) {
  CFrame* child = firstChild_;
  while (child != nullptr) {
    // Read before SetParent, which relinks the child and changes its sibling pointers.
    CFrame* next = child->nextSibling_;
    child->SetParent(newParent, true);
    child = next;
  }
}

void CFrame::LinkToParent(CFrame* p) {
  if (p == nullptr) return;
  parent_ = p;
  prevSibling_ = nullptr;
  nextSibling_ = p->firstChild_;
  if (nextSibling_ != nullptr) nextSibling_->prevSibling_ = this;
  p->firstChild_ = this;
}

void CFrame::UnlinkFromParent() {
  if (parent_ != nullptr) {
    if (prevSibling_ != nullptr) {
      prevSibling_->nextSibling_ = nextSibling_;
    } else if (parent_->firstChild_ == this) {
      parent_->firstChild_ = nextSibling_;
    }
    if (nextSibling_ != nullptr) nextSibling_->prevSibling_ = prevSibling_;
  }
  prevSibling_ = nullptr;
  nextSibling_ = nullptr;
}

// Example without rotation: a child at local x = 3, scale 1, under a parent at 10 with scale 2 has
// world x 16 and scale 2. Under a new parent at 4 with scale 4 it becomes local x = 12 / 4 = 3 and
// scale 0.5.
void CFrame::KeepWorldOnReparent(CFrame& n) {
  if (parent_ == nullptr) return;
  CFrame& p = *parent_;
  p.UpdateWorld();
  n.UpdateWorld();
  const float ns = Divisor(n.worldScale);
  float s = p.worldScale * localScale;
  if (s == 0.0f) s = 1.0f;
  localScale = s / ns;
  if (localScale == 0.0f) localScale = 1.0f;
  const CVector3 world = p.worldPosition + p.worldOrientation.Rotate(localPosition * p.worldScale);
  localPosition = n.worldOrientation.RotateInverse(world - n.worldPosition) * (1.0f / ns);
  localOrientation = n.worldOrientation.MultiplyConjugate(p.worldOrientation.Multiply(localOrientation));
}

CFrameTransform::CFrameTransform(CFrame& a, CFrame& b, int kind) {
  a.UpdateWorld();
  b.UpdateWorld();
  if (kind != 2 && kind != 7) return;
  matrix = CMatrix3(a.worldOrientation.MultiplyConjugate(b.worldOrientation));
  if (kind == 2) return;
  const float as = Divisor(a.worldScale);
  // With a at x = 4, scale 2, and b at x = 10, scale 4, the translation is 3 and the ratio 2.
  // Point 1 of b becomes 2 * 1 + 3 = 5 in a, and both are world x 14.
  translation = a.worldOrientation.RotateInverse((b.worldPosition - a.worldPosition) * (1.0f / as));
  float ratio = (b.worldScale == 0.0f ? 1.0f : b.worldScale) / as;
  if (ratio == 0.0f) ratio = 1.0f;
  for (auto& row : matrix.m) {
    for (float& e : row) e *= ratio;
  }
  scale = ratio;
}
