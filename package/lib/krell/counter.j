// Counter records: a struct kept the way JASS can hold one, as parallel arrays indexed by the
// record's number, with freed numbers used again. KrCounterCreate gives 0 when all
// KR_COUNTER_LIMIT records are in use; 0 is never a record.
#guard KRELL_COUNTER

define KR_COUNTER_LIMIT = 8190       // a JASS array holds indexes 0 to 8191

globals
    integer array kr_counter_value
    integer array kr_counter_step
    integer array kr_counter_next    // a freed record: the record freed before it
    integer kr_counter_freed = 0     // the record freed last, 0 when none waits
    integer kr_counter_made = 0      // records ever made
endglobals

integer KrCounterCreate(integer step) {
    integer this = kr_counter_freed
    if (this != 0) {
        kr_counter_freed = kr_counter_next[this]
    } elseif (kr_counter_made < KR_COUNTER_LIMIT) {
        kr_counter_made++
        this = kr_counter_made
    } else {
        return 0
    }
    kr_counter_value[this] = 0
    kr_counter_step[this] = step
    return this
}

nothing KrCounterDestroy(integer this) {
    kr_counter_next[this] = kr_counter_freed
    kr_counter_freed = this
}

// Counts `times` steps; gives the new value.
integer KrCounterAdd(integer this, integer times) {
    kr_counter_value[this] += times * kr_counter_step[this]
    return kr_counter_value[this]
}

integer KrCounterValue(integer this) {
    return kr_counter_value[this]
}
