// The tree of placed things of the 3D side (cameras, the view's turning frame, the sound listener,
// 3D debug drawing). Each frame holds its orientation, position and uniform scale relative to its
// parent and a world transform cached until something changes it. Everything hangs under one root
// frame whose transform is the identity.
#pragma once

#include <cstdint>

#include "app/MathTypes.h"

class CFrame {
 public:
  // A new frame has the identity transform and hangs under the root.
  CFrame();
  // Gives the children to the parent, keeping their world placement, then leaves the parent.
  ~CFrame();
  CFrame(const CFrame&) = delete;
  CFrame& operator=(const CFrame&) = delete;

  // The root is counted: it exists from the first acquire to the last release. Every frame holds
  // one count for its lifetime, so the root outlives every frame, static ones included.
  static void AcquireRoot();
  static void ReleaseRoot();
  // Identity transforms, no parent, world valid, no links.
  void InitRoot();
  static CFrame* Root;
  static uint32_t RootCount;

  bool IsRoot() const { return parent_ == nullptr; }

  // Orientation q given in ref's space; nothing for the root.
  void SetOrientation(CFrame& ref, const CQuaternion& q);
  // This frame's orientation expressed in ref's space.
  CQuaternion GetOrientation(CFrame& ref);
  // Turns the frame by q given in ref's space; nothing for the root.
  void AddRotation(CFrame& ref, const CQuaternion& q);

  // Moves the frame under newParent. Nothing for the root, for a null parent, for the present
  // parent, or for the frame itself or any frame of its subtree (that would make a cycle). With
  // keepWorld the world placement stays; otherwise the frame moves with its new parent.
  void SetParent(CFrame* newParent, bool keepWorld);
  // SetParent (newParent, true) for every child.
  void ReparentChildren(CFrame* newParent);
  // Sets the parent and inserts the frame at the head of its child list. The frame must not be in
  // a child list at the time (UnlinkFromParent first).
  void LinkToParent(CFrame* p);
  // Leaves the parent's child list; the parent pointer stays as it was.
  void UnlinkFromParent();
  // Recomputes the local transform so that the world placement is the same under n.
  void KeepWorldOnReparent(CFrame& n);
  // Clears the world flag of every frame of the sibling list starting at `first` and of their
  // subtrees, skipping subtrees that are already invalid.
  static void InvalidateChildren(CFrame* first);
  // Brings the cached world fields up to date (and those of the ancestors).
  void UpdateWorld();

  CFrame* Parent() const { return parent_; }
  CFrame* FirstChild() const { return firstChild_; }
  CFrame* PrevSibling() const { return prevSibling_; }
  CFrame* NextSibling() const { return nextSibling_; }

  // Writing the local fields directly does not invalidate the cache: the writer answers for the
  // next world read.
  CQuaternion localOrientation;
  CVector3 localPosition{0.0f, 0.0f, 0.0f};
  float localScale = 1.0f;
  CQuaternion worldOrientation;
  CVector3 worldPosition{0.0f, 0.0f, 0.0f};
  float worldScale = 1.0f;
  uint8_t worldValid = 0;

 private:
  struct RootTag {};
  explicit CFrame(RootTag);
  // Clears this frame's flag and its subtree's, unless already clear.
  void Invalidate();
  bool IsInSubtreeOf(const CFrame& top) const;

  CFrame* parent_ = nullptr;
  uint32_t reserved_ = 0;
  CFrame* prevSibling_ = nullptr;
  CFrame* nextSibling_ = nullptr;
  CFrame* firstChild_ = nullptr;
  bool holdsRoot_ = false;
};

// The placement of frame b expressed in frame a's space.
class CFrameTransform {
 public:
  // Kind 2: orientation only. Kind 7: translation, orientation and scale. Other kinds: identity.
  CFrameTransform(CFrame& a, CFrame& b, int kind);

  CVector3 translation{0.0f, 0.0f, 0.0f};
  CMatrix3 matrix;
  float scale = 1.0f;
};
