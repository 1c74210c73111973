// The GObject owner holds exactly the references it says it does: one taken
// over, one added, one moved, none left behind.
#include "linux_host/gobject/gobject_ptr.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using linux_host::GObjectPtr;

// A plain GObject and whether it has been finalized, seen through a weak reference.
struct Watched {
    // A fresh plain object with one reference, which Watched never releases itself. Each test
    // hands it to an owner.
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool finalized = false;

    Watched() {
        // The weak reference sets `finalized`. After that the object must not be read, which is
        // why references() returns 0 without touching ref_count.
        g_object_weak_ref(object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
    }
    guint references() const { return finalized ? 0 : object->ref_count; }
};

TEST(GObjectPtr, AdoptTakesOverTheReferenceAndDropsItAtTheEnd) {
    Watched watched;
    {
        // Adopting keeps the count at 1, and leaving the scope drops that reference and finalizes
        // the object.
        const auto owner = GObjectPtr<GObject>::adopt(watched.object);
        EXPECT_EQ(owner.get(), watched.object);
        EXPECT_TRUE(owner);
        EXPECT_EQ(watched.references(), 1u);
    }
    EXPECT_TRUE(watched.finalized);
}

TEST(GObjectPtr, RetainAddsAReferenceOfItsOwn) {
    Watched watched;
    auto first = GObjectPtr<GObject>::adopt(watched.object);
    {
        // Retaining adds a second reference, and the end of this scope takes it back to 1.
        const auto second = GObjectPtr<GObject>::retain(watched.object);
        EXPECT_EQ(second.get(), watched.object);
        EXPECT_EQ(watched.references(), 2u);
    }
    EXPECT_EQ(watched.references(), 1u);
    EXPECT_FALSE(watched.finalized);
    first.reset();
    EXPECT_TRUE(watched.finalized);
    EXPECT_EQ(first.get(), nullptr);
    // A second reset on an empty owner must do nothing.
    first.reset();
}

TEST(GObjectPtr, MovingHandsTheReferenceOverWithoutAddingOne) {
    Watched watched;
    auto first = GObjectPtr<GObject>::adopt(watched.object);
    GObjectPtr<GObject> second(std::move(first));
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), watched.object);
    EXPECT_EQ(watched.references(), 1u);

    GObjectPtr<GObject> third;
    third = std::move(second);
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(third.get(), watched.object);
    EXPECT_EQ(watched.references(), 1u);

    // Self-move through a reference must keep the object and the single reference.
    auto& same = third;
    third = std::move(same);
    EXPECT_EQ(third.get(), watched.object);
    EXPECT_EQ(watched.references(), 1u);
}

TEST(GObjectPtr, AssigningOverAnOwnerDropsWhatItHeld) {
    Watched before;
    Watched after;
    auto owner = GObjectPtr<GObject>::adopt(before.object);
    // Assigning over `owner` drops the reference to `before`, which finalizes it.
    owner = GObjectPtr<GObject>::adopt(after.object);
    EXPECT_TRUE(before.finalized);
    EXPECT_EQ(after.references(), 1u);
    owner = nullptr;
    EXPECT_TRUE(after.finalized);
}

TEST(GObjectPtr, SinkTakesOverAFloatingReferenceAndAddsToAPlainOne) {
    Watched floating;
    // The object is forced floating, so sink turns that floating reference into the owner's single
    // one.
    g_object_force_floating(floating.object);
    {
        const auto owner = GObjectPtr<GObject>::sink(floating.object);
        EXPECT_FALSE(g_object_is_floating(floating.object));
        EXPECT_EQ(floating.references(), 1u);
    }
    EXPECT_TRUE(floating.finalized);

    Watched plain;
    auto first = GObjectPtr<GObject>::adopt(plain.object);
    {
        // On a non-floating object, sink adds a reference: 2 while both owners live.
        const auto second = GObjectPtr<GObject>::sink(plain.object);
        EXPECT_EQ(plain.references(), 2u);
    }
    EXPECT_EQ(plain.references(), 1u);
}

TEST(GObjectPtr, AReleasedReferenceIsDroppedByItsNotify) {
    Watched watched;
    auto owner = GObjectPtr<GObject>::adopt(watched.object);
    // release hands out the reference without dropping it, so the later reset on the empty owner
    // leaves the count at 1 until dropReleased runs.
    gpointer released = owner.release();
    EXPECT_EQ(released, watched.object);
    EXPECT_EQ(owner.get(), nullptr);
    owner.reset();
    EXPECT_EQ(watched.references(), 1u);
    GObjectPtr<GObject>::dropReleased(released);
    EXPECT_TRUE(watched.finalized);
}

TEST(GObjectPtr, NothingHeldForNothingGiven) {
    // Null given to every factory, and default construction, each give an empty owner.
    EXPECT_FALSE(GObjectPtr<GObject>());
    EXPECT_FALSE(GObjectPtr<GObject>::adopt(nullptr));
    EXPECT_FALSE(GObjectPtr<GObject>::retain(nullptr));
    EXPECT_FALSE(GObjectPtr<GObject>::sink(nullptr));
}

}  // namespace
