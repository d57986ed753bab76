<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <Array name="Rows" size="3" offs="1">
    <UInt8 name="Quantity" def="255"/>
    <UInt8 name="Digits" def="2"/>
  </Array>
  <List name="Limits" offs="1">
    <Float name="Threshold"/>
  </List>
  <UInt16 name="After"/>
</Object>
