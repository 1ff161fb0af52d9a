set_tests_properties(FileDropWindow.AFileDroppedOnAStripShowsItsWaveformInTheStripsTile PROPERTIES RUN_SERIAL TRUE)
# They read and set the sizes of their windows on the X server.
set_tests_properties(AppWindow.ItsSmallestSizeShowsTheWholeEditorAtItsSmallest AppWindow.TakesBackASizeForcedOnItFromOutside
                     AppWindow.TakesWhatAWindowManagerGrantsAndKeepsTheLimitFromInside PROPERTIES RUN_SERIAL TRUE)
