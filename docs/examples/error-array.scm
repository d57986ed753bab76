<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <Array name="Rows" size="40000">
    <UInt16 name="Value"/>
  </Array>
</Object>
