<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>adv::TfrmCtrlVendaAnt</name>
    <message>
        <source>Controle Venda Antecipada</source>
        <translation>Controle de Vendas Antecipadas</translation>
    </message>
    <message>
        <source>Filtro</source>
        <translation>Relatório</translation>
    </message>
</context>
</TS>
