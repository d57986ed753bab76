<?xml version="1.0" encoding="windows-1251"?>
<Object name="Прибор" type="DEMO">
  <UInt16 name="Номинальное напряжение, В" def="100"/>
  <Float name="Кн" desc="Коэффициент трансформации напряжения" def="1,5"/>
</Object>
