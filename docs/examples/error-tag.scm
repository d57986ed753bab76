<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <Byte name="A"/>
</Object>
