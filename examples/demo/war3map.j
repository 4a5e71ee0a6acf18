//===========================================================================
// 
// Quillforge demo map
// 
//   Warcraft III map script
//   Map editor style: CR LF line ends, comments, indentation, unused helpers.
// 
//===========================================================================

//***************************************************************************
//*
//*  Global Variables
//*
//***************************************************************************

globals
    // Generated
    trigger                 gg_trg_Melee_Initialization = null
    trigger                 gg_trg_Unused_Trigger      = null
    integer                 udg_score                  = 0
    integer                 udg_never_read             = 42
    group                   udg_scratch                = CreateGroup()
    real                    udg_gold_rate              = 1.50
    string                  udg_greeting               = "Welcome, " + "" + "hero!"
endglobals

//***************************************************************************
//*
//*  Helpers
//*
//***************************************************************************

function AddScore takes integer amount returns integer
    set udg_score = udg_score + amount   // keep the running total
    return udg_score
endfunction

function OldScoreFormula takes integer amount returns integer
    // Nothing calls this any more.
    return amount * 2 + udg_never_read
endfunction

function ShowGreeting takes player whichPlayer returns nothing
    call DisplayTextToPlayer( whichPlayer, 0, 0, udg_greeting + " " + "Good luck." )
endfunction

//===========================================================================
// Trigger: Melee Initialization
//===========================================================================
function Trig_Melee_Initialization_Actions takes nothing returns nothing
    call MeleeStartingVisibility(  )
    call MeleeStartingResources(  )
    call ShowGreeting( Player(0) )
    call AddScore( 10 )
endfunction

function InitTrig_Melee_Initialization takes nothing returns nothing
    set gg_trg_Melee_Initialization = CreateTrigger(  )
    call TriggerAddAction( gg_trg_Melee_Initialization, function Trig_Melee_Initialization_Actions )
endfunction

function InitCustomTriggers takes nothing returns nothing
    call InitTrig_Melee_Initialization(  )
endfunction

function RunInitializationTriggers takes nothing returns nothing
    call ConditionalTriggerExecute( gg_trg_Melee_Initialization )
endfunction

//***************************************************************************
//*
//*  Map Configuration
//*
//***************************************************************************

function main takes nothing returns nothing
    call SetCameraBounds( -3328.0, -3584.0, 3328.0, 3072.0, -3328.0, 3072.0, 3328.0, -3584.0 )
    call InitBlizzard(  )
    call InitCustomTriggers(  )
    call RunInitializationTriggers(  )
endfunction

function config takes nothing returns nothing
    call SetMapName( "Quillforge demo" )
    call SetPlayers( 1 )
    call SetTeams( 1 )
endfunction
