// The effect dialogs the lists use: RequestEffect for a saved effect (New offers the list's
// effects to choose from; Edit changes the one the file holds) and RequestFilterParameters
// for a filter edited in place in the filter chain.
#pragma once

#include <QString>

#include "platform/client/OwnedHandle.h"
#include "tav/Types.h"

namespace tavrel {

// Shows the effect dialog on ioDescription (empty: a new description, with a chooser over
// inList). The preview shows inPreviewPicture, or picture 2001 when none is given. OK keeps
// the edited description, cleaned of atoms its effect does not declare, and answers true.
// Cancel answers false and leaves a given description as it was; a new one is dropped. A
// marker container answers false without a dialog.
bool RequestEffect(tav::OwnedAtomContainer& ioDescription, tav::AtomContainer inList, const QString& inTitle = {},
                   tav::GWorldPtr inPreviewPicture = nullptr);

// The effect's own dialog on ioDescription, edited in place; inPicture (may be null) is the
// preview. OK writes the values and cleans the description; cancel leaves it. An effect that
// is not installed shows nothing. The description comes back without 'src ' atoms.
// True when the values were written.
bool RequestFilterParameters(tav::AtomContainer ioDescription, tav::GWorldPtr inPicture);

}  // namespace tavrel
