/*
 * Sets up a group without members and answers membership by linear search.
 */
#include "tracks/TrackGroup.h"

#include <algorithm>

TrackGroup::TrackGroup (int groupIndex, const juce::String& groupName)
    : index (groupIndex),
      name (groupName)
{
}

bool TrackGroup::Contains (const Track* track) const
{
    // Only addresses are compared, so Track needs no full definition here.
    return std::find (members.begin(), members.end(), track) != members.end();
}
