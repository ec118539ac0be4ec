# Checks the dynamic symbol table of libzqtools3.so: every function of the toolkit
# contract is there, and nothing is there but the contract and the zqt:: interface.
# cmake -DLIB=<library> -DNM=<nm> -P check_exports.cmake
set(contract
  CkptBeginBuf CkptArm CkptPropogate CkptEnd StdAlloc FreeHeap MonoImageDefsAdd DBprintf
  WObjCreate WObjSetTitle WObjSetSize WObjOpen WObjIsOpen WObjClose WObjInvalidate
  WObjGetDisplayID WObjDestroy WModFrameType WModConfigTag WModKeyEventProc DispEraseBox
  WPaneCreateTabs WPaneCreateComp WPaneSetWindow WPaneSetPosition WPaneAutoPosition
  WPaneGetPosition WPaneDataSet WPaneData WPaneDestroy WPaneCompAdd
  TabPaneInsertTab TabPaneSelectSet TabPaneEventFunc
  ICompSetBox ICompGetBox ICompSetLabel ICompSetVisible ICompSetActive ICompSetUserData
  ICompSetEventFunc ICompSliderSetRange ICompSetTrack ICompSetSlider ICompTextSetType
  ICompTextSetInt ICompTextSetFlt ICompTextFlt ICompButtonSetType)
execute_process(COMMAND ${NM} -D --defined-only -C ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line ${lines})
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"; the name may hold blanks (C++ argument lists).
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  if(name MATCHES "^zqt::")
    continue()
  endif()
  list(FIND contract "${name}" at)
  if(at LESS 0)
    message(SEND_ERROR "exported but not in the contract: ${name}")
  endif()
  list(APPEND found "${name}")
endforeach()
foreach(fn ${contract})
  list(FIND found ${fn} at)
  if(at LESS 0)
    message(SEND_ERROR "contract function not exported: ${fn}")
  endif()
endforeach()
